/* Poll state: the status word and the status signal change under the region; the error, hang-up,
   read and write events are signals and alerts of their own, which wake whoever is registered.
   The status signal is made when the first signalable comes after a change, so a change nobody
   listens for makes none. A barrier's alertable offers the barrier the descriptor (a direct
   wait): a thread passing it then sleeps in poll() on the descriptor itself, woken by the kernel
   with no poll thread between, while its alertable is the direction's only registration. */
#include "unix/file/unix_file_poll_state.h"
#include "unix/file/unix_file_poll_state_private.h"
#include "unix/file/unix_file_poll_thread_private.h"

#include <poll.h>

#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable_internal.h"
#include "pb/base/pb_barrier_internal.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct unix___FilePollState {
    pbObj obj;
    int fd;
    pbRegion *region;
    PB_INT status;
    pbSignal *statusSignal;
    pbSignal *errorSignal;
    pbSignal *hupSignal;
    pbAlert *readAlert;
    pbAlert *writeAlert;
    unix___FilePollThread *thread;  // set once at registration
    PB_INT slot;
    int32_t direct;  // see unix___FilePollStateDirect
    uint32_t reports[2];  // READ, WRITE; see unix___FilePollStateReports
};

namespace {

pbAlert *alertOf(unix___FilePollState *state, PB_INT direction)
{
    return direction == UNIX_FILE_POLL_STATUS_READ ? state->readAlert : state->writeAlert;
}

template <PB_INT Direction>
PB_BOOL directBegin(pbObj *owner, pbBarrier *barrier, int *fd, short *events)
{
    auto *state = (unix___FilePollState *)owner;
    unix___FilePollThread *thread = __atomic_load_n(&state->thread, __ATOMIC_ACQUIRE);
    if (!thread ||
        !unix___FilePollThreadDirectBegin(thread, state->slot, state, Direction, alertOf(state, Direction), barrier))
        return PB_FALSE;
    *fd = state->fd;
    *events = Direction == UNIX_FILE_POLL_STATUS_READ ? POLLIN : POLLOUT;
    return PB_TRUE;
}

// An error or hang-up lets a call in either direction return at once: the direction is ready.
template <PB_INT Direction>
void directEnd(pbObj *owner, short revents)
{
    auto *state = (unix___FilePollState *)owner;
    unix___FilePollThreadDirectEnd(state->thread, state->slot, state, Direction,
                                   (revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) ? PB_TRUE : PB_FALSE);
}

constexpr pb___BarrierWaitHook kReadHook = {directBegin<UNIX_FILE_POLL_STATUS_READ>,
                                            directEnd<UNIX_FILE_POLL_STATUS_READ>};
constexpr pb___BarrierWaitHook kWriteHook = {directBegin<UNIX_FILE_POLL_STATUS_WRITE>,
                                             directEnd<UNIX_FILE_POLL_STATUS_WRITE>};

// After a registration, read after it (word: the direct-wait word): a descriptor that left the
// epoll set while nobody waited goes back for this one. Leaving marks the word before it counts
// the registrations, so one added after the count sees the mark.
void rejoinIfLeft(unix___FilePollState *state, PB_INT word = -1)
{
    if (word == -1) word = __atomic_load_n(&state->direct, __ATOMIC_SEQ_CST);
    if (word & UNIX___FILE_POLL_DIRECT_LEFT)
        unix___FilePollThreadRejoin(__atomic_load_n(&state->thread, __ATOMIC_ACQUIRE), state->slot, state);
}

// After the registration: a direction that a direct wait took, or that is parked for one, goes
// back to the loop, which must serve this alertable too, unless the alert's only registration is
// of a barrier offered the descriptor. A barrier's alertable is offered the descriptor.
void addAlertable(unix___FilePollState *state, PB_INT direction, pbAlertable *alertable)
{
    pbAlert *alert = alertOf(state, direction);
    pbAlertAddAlertable(alert, alertable);
    auto barrier = pb::adopt(pb___AlertableBarrier(alertable));
    const bool offered =
        barrier && pb___BarrierAttachWait(barrier.get(), direction == UNIX_FILE_POLL_STATUS_READ ? &kReadHook : &kWriteHook,
                                          unix___FilePollStateObj(state));
    const PB_INT word = __atomic_load_n(&state->direct, __ATOMIC_SEQ_CST);
    if (word & (direction | direction << UNIX___FILE_POLL_DIRECT_PARKED_SHIFT))
        unix___FilePollThreadDirectRestore(__atomic_load_n(&state->thread, __ATOMIC_ACQUIRE), state->slot, state,
                                           direction, alert, offered ? barrier.get() : nullptr);
    rejoinIfLeft(state, word);
}

// The directions parked outside the loop (of those given).
PB_INT parked(unix___FilePollState *state, PB_INT directions)
{
    return (__atomic_load_n(&state->direct, __ATOMIC_SEQ_CST) >> UNIX___FILE_POLL_DIRECT_PARKED_SHIFT) & directions;
}

// A parked direction is not reported by the loop: a query asks the descriptor.
PB_INT readyParked(unix___FilePollState *state, PB_INT directions)
{
    const PB_INT asked = parked(state, directions);
    if (!asked) return 0;
    struct pollfd probe = {state->fd, (short)(((asked & UNIX_FILE_POLL_STATUS_READ) ? POLLIN : 0) |
                                               ((asked & UNIX_FILE_POLL_STATUS_WRITE) ? POLLOUT : 0)), 0};
    if (poll(&probe, 1, 0) != 1) return 0;
    const bool failed = probe.revents & (POLLERR | POLLHUP);
    return ((failed || (probe.revents & POLLIN)) ? asked & UNIX_FILE_POLL_STATUS_READ : 0) |
           ((failed || (probe.revents & POLLOUT)) ? asked & UNIX_FILE_POLL_STATUS_WRITE : 0);
}

void delAlertable(unix___FilePollState *state, PB_INT direction, pbAlertable *alertable)
{
    pbAlertDelAlertable(alertOf(state, direction), alertable);
    if (auto barrier = pb::adopt(pb___AlertableBarrier(alertable)))
        pb___BarrierDetachWait(barrier.get(), unix___FilePollStateObj(state));
}

void pollStateFree(pbObj *obj)
{
    auto *state = (unix___FilePollState *)obj;
    // Every field is set at creation, which cannot stop half-way.
    pbRegionRelease(state->region);
    if (state->statusSignal) pbSignalRelease(state->statusSignal);
    pbSignalRelease(state->errorSignal);
    pbSignalRelease(state->hupSignal);
    pbAlertRelease(state->readAlert);
    pbAlertRelease(state->writeAlert);
    if (state->thread) unix___FilePollThreadRelease(state->thread);
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX___FILE_POLL_STATE, unix___FilePollState, unix___FilePollState, pollStateFree, nullptr,
               nullptr);

extern "C" {

unix___FilePollState *unix___FilePollStateCreate(int fd)
{
    PB_ASSERT(fd >= 0);
    auto state = pb::adopt(unix___FilePollStateCreateObj());
    state->fd = fd;
    state->region = pbRegionCreate();
    state->errorSignal = pbSignalCreate();
    state->hupSignal = pbSignalCreate();
    state->readAlert = pbAlertCreate();
    state->writeAlert = pbAlertCreate();
    state->slot = -1;
    return state.release();
}

int unix___FilePollStateDescriptor(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return state->fd;
}

PB_INT unix___FilePollStateStatus(unix___FilePollState *state)
{
    PB_ASSERT(state);
    PB_INT status;
    {
        pb::RegionGuard guard(state->region, false);
        status = state->status;
    }
    return status | readyParked(state, UNIX_FILE_POLL_STATUS_READ | UNIX_FILE_POLL_STATUS_WRITE);
}

void unix___FilePollStateStatusAddSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    {
        pb::RegionGuard guard(state->region, true);
        if (!state->statusSignal) state->statusSignal = pbSignalCreate();
        pbSignalAddSignalable(state->statusSignal, signalable);
    }
    rejoinIfLeft(state);
    // The signal needs the loop's reports.
    if (const PB_INT directions = parked(state, UNIX_FILE_POLL_STATUS_READ | UNIX_FILE_POLL_STATUS_WRITE))
        unix___FilePollThreadUnpark(__atomic_load_n(&state->thread, __ATOMIC_ACQUIRE), state->slot, state, directions);
}

void unix___FilePollStateStatusDelSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pb::RegionGuard guard(state->region, false);
    if (state->statusSignal) pbSignalDelSignalable(state->statusSignal, signalable);
}

PB_BOOL unix___FilePollStateError(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return pbSignalAsserted(state->errorSignal);
}

void unix___FilePollStateErrorAddSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pbSignalAddSignalable(state->errorSignal, signalable);
    rejoinIfLeft(state);
}

void unix___FilePollStateErrorDelSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pbSignalDelSignalable(state->errorSignal, signalable);
}

PB_BOOL unix___FilePollStateHup(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return pbSignalAsserted(state->hupSignal);
}

void unix___FilePollStateHupAddSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pbSignalAddSignalable(state->hupSignal, signalable);
    rejoinIfLeft(state);
}

void unix___FilePollStateHupDelSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pbSignalDelSignalable(state->hupSignal, signalable);
}

PB_BOOL unix___FilePollStateRead(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return pbAlertIsSet(state->readAlert) || readyParked(state, UNIX_FILE_POLL_STATUS_READ);
}

void unix___FilePollStateReadAddAlertable(unix___FilePollState *state, pbAlertable *alertable)
{
    PB_ASSERT(state);
    addAlertable(state, UNIX_FILE_POLL_STATUS_READ, alertable);
}

void unix___FilePollStateReadDelAlertable(unix___FilePollState *state, pbAlertable *alertable)
{
    PB_ASSERT(state);
    delAlertable(state, UNIX_FILE_POLL_STATUS_READ, alertable);
}

PB_BOOL unix___FilePollStateWrite(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return pbAlertIsSet(state->writeAlert) || readyParked(state, UNIX_FILE_POLL_STATUS_WRITE);
}

void unix___FilePollStateWriteAddAlertable(unix___FilePollState *state, pbAlertable *alertable)
{
    PB_ASSERT(state);
    addAlertable(state, UNIX_FILE_POLL_STATUS_WRITE, alertable);
}

void unix___FilePollStateWriteDelAlertable(unix___FilePollState *state, pbAlertable *alertable)
{
    PB_ASSERT(state);
    delAlertable(state, UNIX_FILE_POLL_STATUS_WRITE, alertable);
}

void unix___FilePollStateModifyAdd(unix___FilePollState *state, PB_INT status)
{
    PB_ASSERT(state);
    status = unixFilePollStatusNormalize(status);
    pb::RegionGuard guard(state->region, true);
    const PB_INT added = status & ~state->status;
    if (!added) return;
    state->status |= status;
    if (added & UNIX_FILE_POLL_STATUS_READ) __atomic_add_fetch(&state->reports[0], 1, __ATOMIC_SEQ_CST);
    if (added & UNIX_FILE_POLL_STATUS_WRITE) __atomic_add_fetch(&state->reports[1], 1, __ATOMIC_SEQ_CST);
    if (state->statusSignal) {
        pbSignalAssert(state->statusSignal);
        pb::replace(&state->statusSignal, nullptr);
    }

    if (status & UNIX_FILE_POLL_STATUS_ERROR) pbSignalAssert(state->errorSignal);
    if (status & UNIX_FILE_POLL_STATUS_HUP) {
        pbSignalAssert(state->hupSignal);
        pbAlertSet(state->readAlert);
    }
    if (status & UNIX_FILE_POLL_STATUS_READ) pbAlertSet(state->readAlert);
    if (status & UNIX_FILE_POLL_STATUS_WRITE) pbAlertSet(state->writeAlert);
}

PB_INT unix___FilePollStateReports(unix___FilePollState *state, PB_INT directions)
{
    PB_ASSERT(state);
    // Unsigned sums: a change of either count changes the sum, wrapping included.
    uint32_t sum = 0;
    if (directions & UNIX_FILE_POLL_STATUS_READ) sum += __atomic_load_n(&state->reports[0], __ATOMIC_SEQ_CST);
    if (directions & UNIX_FILE_POLL_STATUS_WRITE) sum += __atomic_load_n(&state->reports[1], __ATOMIC_SEQ_CST);
    return (PB_INT)sum;
}

PB_BOOL unix___FilePollStateWaited(unix___FilePollState *state)
{
    PB_ASSERT(state);
    {
        pb::RegionGuard guard(state->region, false);
        if (state->statusSignal && pbSignalHasSignalables(state->statusSignal)) return PB_TRUE;
    }
    return pbSignalHasSignalables(state->errorSignal) || pbSignalHasSignalables(state->hupSignal) ||
           pb___AlertHasAlertables(state->readAlert) || pb___AlertHasAlertables(state->writeAlert);
}

void unix___FilePollStateBind(unix___FilePollState *state, unix___FilePollThread *thread, PB_INT slot)
{
    PB_ASSERT(state);
    PB_ASSERT(thread);
    // A state registered twice keeps its first registration for direct waits.
    if (state->thread) return;
    state->slot = slot;
    __atomic_store_n(&state->thread, unix___FilePollThreadRetain(thread), __ATOMIC_RELEASE);
}

PB_INT unix___FilePollStateDirect(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return __atomic_load_n(&state->direct, __ATOMIC_SEQ_CST);
}

void unix___FilePollStateSetDirect(unix___FilePollState *state, PB_INT directions)
{
    PB_ASSERT(state);
    __atomic_store_n(&state->direct, (int32_t)directions, __ATOMIC_SEQ_CST);
}

void unix___FilePollStateModifyRemove(unix___FilePollState *state, PB_INT status)
{
    PB_ASSERT(state);
    pb::RegionGuard guard(state->region, true);
    const PB_INT removed =
        status & state->status & (UNIX_FILE_POLL_STATUS_READ | UNIX_FILE_POLL_STATUS_WRITE);
    if (!removed) return;
    state->status &= ~removed;
    if ((removed & UNIX_FILE_POLL_STATUS_READ) && !(state->status & UNIX_FILE_POLL_STATUS_HUP))
        pbAlertUnset(state->readAlert);
    if (removed & UNIX_FILE_POLL_STATUS_WRITE) pbAlertUnset(state->writeAlert);
}

}  // extern "C"
