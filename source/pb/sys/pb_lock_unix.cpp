/* Locks on POSIX mutexes with default attributes. */
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"

extern "C" {

void pb___LockInitialize(pb___Lock *lock)
{
    PB_ASSERT(lock);
    if (pthread_mutex_init(&lock->mutex, nullptr) != 0) PB_ABORT_MSG("mutex initialization failed");
}

void pb___LockFinalize(pb___Lock *lock)
{
    PB_ASSERT(lock);
    if (pthread_mutex_destroy(&lock->mutex) != 0) PB_ABORT_MSG("mutex destruction failed");
}

void pb___LockAcquire(pb___Lock *lock)
{
    PB_ASSERT(lock);
    if (pthread_mutex_lock(&lock->mutex) != 0) PB_ABORT_MSG("failed to lock mutex");
}

void pb___LockRelease(pb___Lock *lock)
{
    PB_ASSERT(lock);
    if (pthread_mutex_unlock(&lock->mutex) != 0) PB_ABORT_MSG("failed to unlock mutex");
}

}  // extern "C"
