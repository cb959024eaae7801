/* Locks on POSIX mutexes with default attributes. */
#include <sched.h>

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
    // Most holds are short: with another processor to run the holder, a short spin often gets the
    // lock before a sleep and a wake-up would; a long hold costs the waiter only the spin.
    static const int spins = [] {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1 ? 40 : 0;
    }();
    for (int spin = 0; spin < spins; spin++) {
        if (pthread_mutex_trylock(&lock->mutex) == 0) return;
        __builtin_ia32_pause();
    }
    if (pthread_mutex_lock(&lock->mutex) != 0) PB_ABORT_MSG("failed to lock mutex");
}

void pb___LockRelease(pb___Lock *lock)
{
    PB_ASSERT(lock);
    if (pthread_mutex_unlock(&lock->mutex) != 0) PB_ABORT_MSG("failed to unlock mutex");
}

}  // extern "C"
