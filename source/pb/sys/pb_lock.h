/* The plain non-recursive mutex embedded in synchronised records. */
#pragma once

#include <pthread.h>

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pb___Lock {
    pthread_mutex_t mutex;
} pb___Lock;

void pb___LockInitialize(pb___Lock *lock);
void pb___LockFinalize(pb___Lock *lock);
void pb___LockAcquire(pb___Lock *lock);
void pb___LockRelease(pb___Lock *lock);

PB_EXTERN_C_END

#ifdef __cplusplus
namespace pb {

/* Scoped hold of a lock: released on every path out of the scope. */
class LockGuard {
public:
    explicit LockGuard(pb___Lock *lock) : lock_(lock) { pb___LockAcquire(lock_); }
    ~LockGuard() { pb___LockRelease(lock_); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

private:
    pb___Lock *lock_;
};

}  // namespace pb
#endif
