/* Barriers on one futex word: a pass sleeps on the word while it is 0, an unblock sets it and
   wakes the sleepers, one system call each way (a mutex and condition variable took several per
   wake-up). The count of sleepers lets an unblock nobody waits for skip the wake. A timed pass
   waits in slices of at most one second and measures the total on the monotonic clock.
   A pass offered a descriptor (pb___BarrierAttachWait) may sleep in poll() on it and on the
   barrier's eventfd instead: the descriptor's readiness then wakes the thread directly, and an
   unblock writes the eventfd when such a sleeper is counted. */
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_barrier_private.h"

#include <errno.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <utility>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"

namespace {

constexpr PB_INT kSliceMillisec = 1000;

pb___BarrierDbgWaitFunc dbgWaitFunc = nullptr;

bool isOpen(pbBarrier *barrier) { return __atomic_load_n(&barrier->open, __ATOMIC_SEQ_CST) != 0; }

void barrierFree(pbObj *obj)
{
    auto *barrier = (pbBarrier *)obj;
    if (barrier->hookOwner) pbObjRelease(barrier->hookOwner);
    if (barrier->eventFd >= 0) close(barrier->eventFd);
    pb___LockFinalize(&barrier->hookLock);
}

/* One sleep on the offered descriptor, like sleepWhileBlocked's on the word; false (and no sleep)
   when none is offered or its owner declines. */
bool sleepOnDescriptor(pbBarrier *barrier, PB_INT millisec)
{
    pb::Ref<pbObj> owner;
    const pb___BarrierWaitHook *hook = nullptr;
    int eventFd = -1;
    {
        pb::LockGuard guard(&barrier->hookLock);
        if (!barrier->hookOwner) return false;
        if (barrier->eventFd < 0) {
            const int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (made < 0) return false;
            __atomic_store_n(&barrier->eventFd, made, __ATOMIC_SEQ_CST);
        }
        owner = pb::retain(barrier->hookOwner);
        hook = barrier->hook;
        eventFd = barrier->eventFd;
    }
    struct pollfd fds[2] = {{-1, 0, 0}, {eventFd, POLLIN, 0}};
    if (!hook->begin(owner.get(), barrier, &fds[0].fd, &fds[0].events)) return false;
    // Counted before the word is checked again, as for the futex sleepers.
    __atomic_add_fetch(&barrier->fdSleepers, 1, __ATOMIC_SEQ_CST);
    short revents = 0;
    if (!isOpen(barrier) && poll(fds, 2, millisec >= 0 ? (int)millisec : -1) > 0) {
        revents = fds[0].revents;
        uint64_t count;
        if (fds[1].revents & POLLIN) (void)!read(eventFd, &count, sizeof count);
    }
    __atomic_sub_fetch(&barrier->fdSleepers, 1, __ATOMIC_SEQ_CST);
    hook->end(owner.get(), revents);
    return true;
}

/* An offered descriptor asked once without waiting: its owner reports it when ready. */
void checkOffered(pbBarrier *barrier)
{
    if (__atomic_load_n(&barrier->hookCount, __ATOMIC_RELAXED)) sleepOnDescriptor(barrier, 0);
}

/* Sleeps while the barrier is blocked, at most millisec (-1: without limit); wake-ups without
   cause and interruptions return early, the caller checks again. */
void sleepWhileBlocked(pbBarrier *barrier, PB_INT millisec)
{
    if (__atomic_load_n(&barrier->hookCount, __ATOMIC_RELAXED) && sleepOnDescriptor(barrier, millisec)) return;
    struct timespec ts;
    if (millisec >= 0) {
        ts.tv_sec = millisec / 1000;
        ts.tv_nsec = (millisec % 1000) * 1000000L;
    }
    // Counted before the word is checked again, so an unblock either sees the sleeper or the
    // sleeper sees the open word (both sequentially consistent).
    __atomic_add_fetch(&barrier->sleepers, 1, __ATOMIC_SEQ_CST);
    if (!isOpen(barrier)) {
        const long r = syscall(SYS_futex, &barrier->open, FUTEX_WAIT_PRIVATE, 0, millisec >= 0 ? &ts : nullptr,
                               nullptr, 0);
        if (r != 0 && errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT) PB_ABORT_MSG("futex wait failed");
    }
    __atomic_sub_fetch(&barrier->sleepers, 1, __ATOMIC_SEQ_CST);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_BARRIER, pbBarrier, pbBarrier, barrierFree, nullptr, nullptr);

extern "C" {

pbBarrier *pbBarrierCreate(PB_BOOL blocked)
{
    pbBarrier *barrier = pbBarrierCreateObj();
    barrier->open = blocked ? 0 : 1;
    barrier->sleepers = 0;
    barrier->fdSleepers = 0;
    barrier->eventFd = -1;
    pb___LockInitialize(&barrier->hookLock);
    barrier->hook = nullptr;
    barrier->hookOwner = nullptr;
    barrier->hookCount = 0;
    return barrier;
}

PB_BOOL pbBarrierIsBlocked(pbBarrier *barrier)
{
    PB_ASSERT(barrier);
    if (!isOpen(barrier)) checkOffered(barrier);
    return isOpen(barrier) ? PB_FALSE : PB_TRUE;
}

void pbBarrierPass(pbBarrier *barrier)
{
    PB_ASSERT(barrier);
    while (!isOpen(barrier)) sleepWhileBlocked(barrier, -1);
}

PB_BOOL pbBarrierPassTimed(pbBarrier *barrier, PB_INT millisec)
{
    PB_ASSERT(barrier);
    PB_ASSERT(millisec == -1 || millisec >= 0);
    if (millisec == -1) {
        pbBarrierPass(barrier);
        return PB_TRUE;
    }
    const PB_INT start = pb___Timestamp();
    for (;;) {
        if (isOpen(barrier)) return PB_TRUE;
        const PB_INT elapsed = pbTimestampDiff(pb___Timestamp(), start);
        if (elapsed >= millisec) {
            checkOffered(barrier);
            return isOpen(barrier) ? PB_TRUE : PB_FALSE;
        }
        const PB_INT slice = pbIntMin(millisec - elapsed, kSliceMillisec);
        if (auto func = __atomic_load_n(&dbgWaitFunc, __ATOMIC_ACQUIRE)) func(slice);
        sleepWhileBlocked(barrier, slice);
    }
}

void pbBarrierBlock(pbBarrier *barrier)
{
    PB_ASSERT(barrier);
    __atomic_store_n(&barrier->open, 0, __ATOMIC_SEQ_CST);
}

void pbBarrierUnblock(pbBarrier *barrier)
{
    PB_ASSERT(barrier);
    __atomic_store_n(&barrier->open, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&barrier->fdSleepers, __ATOMIC_SEQ_CST) != 0) {
        const uint64_t one = 1;
        (void)!write(__atomic_load_n(&barrier->eventFd, __ATOMIC_SEQ_CST), &one, sizeof one);
    }
    if (__atomic_load_n(&barrier->sleepers, __ATOMIC_SEQ_CST) == 0) return;
    if (syscall(SYS_futex, &barrier->open, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0) < 0)
        PB_ABORT_MSG("futex wake failed");
}

PB_BOOL pb___BarrierAttachWait(pbBarrier *barrier, const pb___BarrierWaitHook *hook, pbObj *owner)
{
    PB_ASSERT(barrier);
    PB_ASSERT(hook && hook->begin && hook->end);
    PB_ASSERT(owner);
    pbObj *dropped = nullptr;
    bool offered = false;
    {
        pb::LockGuard guard(&barrier->hookLock);
        if (barrier->hookCount == 0) {
            barrier->hook = hook;
            barrier->hookOwner = pbObjRetain(owner);
        } else if (barrier->hookOwner != owner) {
            dropped = std::exchange(barrier->hookOwner, nullptr);
        }
        __atomic_store_n(&barrier->hookCount, barrier->hookCount + 1, __ATOMIC_RELAXED);
        offered = barrier->hookOwner == owner;
    }
    if (dropped) pbObjRelease(dropped);
    return offered ? PB_TRUE : PB_FALSE;
}

void pb___BarrierDetachWait(pbBarrier *barrier, pbObj *owner)
{
    PB_ASSERT(barrier);
    PB_ASSERT(owner);
    pbObj *dropped = nullptr;
    {
        pb::LockGuard guard(&barrier->hookLock);
        if (barrier->hookCount == 0) return;
        __atomic_store_n(&barrier->hookCount, barrier->hookCount - 1, __ATOMIC_RELAXED);
        // The owner that stays is not known once two were attached: none is offered until all left.
        if (barrier->hookCount == 0 || barrier->hookOwner != owner) {
            dropped = std::exchange(barrier->hookOwner, nullptr);
            if (barrier->hookCount == 0) barrier->hook = nullptr;
        }
    }
    if (dropped) pbObjRelease(dropped);
}

void pb___BarrierDbgSetWaitFunc(pb___BarrierDbgWaitFunc func) { __atomic_store_n(&dbgWaitFunc, func, __ATOMIC_RELEASE); }

}  // extern "C"
