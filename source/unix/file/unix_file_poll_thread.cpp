/* Poll thread: the slot table, the epoll loop and the wake pipe. The monitor guards the table and
   serialises every epoll_ctl but an unregistration's EPOLL_CTL_DEL, made after its slot is
   released; the loop holds it for a whole batch of events, never while it waits.
   An event names its slot by index and generation, so one for an earlier registration of a reused
   slot is told apart and skipped.
   Registrations are edge-triggered, and a direction stays in the kernel's mask after its report:
   a request after EAGAIN finds it there and costs no epoll_ctl; the report of its next edge costs
   one poll() of the descriptor, which tells a stale edge. A direction is taken out only when an
   edge comes that nobody requested (a reader busy with its data is not woken for more), and goes
   in again at its next request, whose EPOLL_CTL_MOD reports what is ready already. A registration
   latches what holds already itself and arms only the rest, so a new connected socket costs the
   loop no wake-up. A thread that sleeps on a descriptor itself (a direct wait) takes its
   direction's request and edge out of the loop meanwhile, so the loop is not woken for it.
   A socket's state change (its own shutdown, the peer's end) wakes every epoll waiter on it, whatever
   its mask: a descriptor nobody waits on leaves the epoll set before its shutdown, keeping its
   requests, and goes back (EPOLL_CTL_ADD, which reports what is ready already) at the next
   registration or arming.
   An idle process thread may lead the loop: it waits in the same epoll set and handles one batch
   itself, so a descriptor's edge wakes the thread that runs its reader. The kernel wakes the last
   thread that began to wait, the leader before the loop thread, which serves while no leader
   waits. One leader at a time: a wake for it goes through an eventfd in the set, and when the loop
   thread takes that event instead, it passes it on and stays out of the set until the lead ends. */
#include "unix/file/unix_file_poll_state_private.h"
#include "unix/file/unix_file_poll_thread.h"
#include "unix/file/unix_file_poll_thread_private.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <linux/futex.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "pb/base/pb_alertable_internal.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_string_format.h"
#include "pb/exec/pb_thread.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "unix/file/unix_file_flags.h"

namespace {

struct Slot {
    PB_INT nextFreeSlot;
    uint32_t generation;
    int fd;
    PB_INT requested;
    PB_INT armed;  // the directions in the kernel's mask
    unix___FilePollState *pollState;
    bool inSet;  // the descriptor is in the epoll set
};

constexpr PB_INT kSlotsGrowth = 1000;
constexpr PB_INT kSlotsMax = (PB_INT)1 << 32;
constexpr uint32_t kGenerationMask = 0xFFFFFF;
// The wake pipe's data word: no slot has it, since bits 56 to 63 of a slot's word are clear.
constexpr uint64_t kWakeData = ~(uint64_t)0;
// The lead wake's eventfd: its word has bits 56 to 63 set as well.
constexpr uint64_t kLeadWakeData = ~(uint64_t)1;
constexpr int kMaxEvents = 512;
constexpr int kLeadMaxEvents = 64;
// The lead word: a thread leads, someone waits for the lead to end, no lead is taken any more;
// the count of leads above them.
constexpr uint32_t kLeading = 1;
constexpr uint32_t kLeadAwaited = 2;
constexpr uint32_t kLeadClosed = 4;
constexpr uint32_t kLeadCount = 8;
constexpr PB_INT kArmed = UNIX_FILE_POLL_STATUS_ERROR | UNIX_FILE_POLL_STATUS_HUP;
constexpr PB_INT kDirections = UNIX_FILE_POLL_STATUS_READ | UNIX_FILE_POLL_STATUS_WRITE;
constexpr int kParked = UNIX___FILE_POLL_DIRECT_PARKED_SHIFT;
constexpr int kHint = UNIX___FILE_POLL_DIRECT_HINT_SHIFT;
constexpr PB_INT kLeft = UNIX___FILE_POLL_DIRECT_LEFT;

std::atomic<unix___FilePollThreadTestHook> testHook{nullptr};

uint64_t dataWord(const Slot &slot, PB_INT index) { return ((uint64_t)slot.generation << 32) | (uint64_t)index; }

uint32_t eventMask(PB_INT armed)
{
    return EPOLLET | ((armed & UNIX_FILE_POLL_STATUS_READ) ? EPOLLIN : 0u) |
           ((armed & UNIX_FILE_POLL_STATUS_WRITE) ? EPOLLOUT : 0u);
}

void closeFd(int *fd)
{
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

}  // namespace

struct unix___FilePollThread {
    pbObj obj;
    pbThread *thread;
    pbMonitor *monitor;
    PB_INT index;
    PB_INT priority;
    int32_t extJoin;
    Slot *intSlots;
    PB_INT intSlotsLength;
    PB_INT intSlotsFirstFree;
    int intEpollFd;
    int wakeReadFd;
    int wakeWriteFd;
    int leadWakeFd;
    uint32_t leadWord;
};

namespace {

void pollThreadFree(pbObj *obj)
{
    auto *thread = (unix___FilePollThread *)obj;
    PB_ASSERT(!thread->thread || thread->extJoin);
    for (PB_INT i = 0; i < thread->intSlotsLength; i++) {
        PB_ASSERT(!UNIX_FILE_DESCRIPTOR_OK( thread->intSlots[i].fd ));
        PB_ASSERT(!thread->intSlots[i].pollState);
    }
    closeFd(&thread->intEpollFd);
    closeFd(&thread->wakeReadFd);
    closeFd(&thread->wakeWriteFd);
    closeFd(&thread->leadWakeFd);
    pbMemFree(thread->intSlots);
    if (thread->thread) pbThreadRelease(thread->thread);
    if (thread->monitor) pbMonitorRelease(thread->monitor);
}

// Marks a state whose descriptor could not be registered.
void markFailed(unix___FilePollState *state)
{
    unix___FilePollStateModifyRemove(state, kDirections);
    unix___FilePollStateModifyAdd(state, UNIX_FILE_POLL_STATUS_ERROR);
}

Slot &slotInUse(unix___FilePollThread *thread, PB_INT index)
{
    PB_ASSERT(index >= 0 && index < thread->intSlotsLength);
    Slot &slot = thread->intSlots[index];
    PB_ASSERT(UNIX_FILE_DESCRIPTOR_OK( slot.fd ) && slot.pollState);
    return slot;
}

bool growSlots(unix___FilePollThread *thread)
{
    const PB_INT length = pbIntMin(pbIntAddSaturating(thread->intSlotsLength, kSlotsGrowth), kSlotsMax);
    if (length == thread->intSlotsLength) return false;
    thread->intSlots = (Slot *)pbMemReallocN(thread->intSlots, length, (PB_INT)sizeof(Slot));
    for (PB_INT i = thread->intSlotsLength; i < length; i++)
        thread->intSlots[i] = Slot{i + 1 < length ? i + 1 : -1, 0, -1, 0, 0, nullptr, false};
    thread->intSlotsFirstFree = thread->intSlotsLength;
    thread->intSlotsLength = length;
    return true;
}

void releaseSlot(unix___FilePollThread *thread, PB_INT index)
{
    Slot &slot = thread->intSlots[index];
    slot.fd = -1;
    slot.requested = 0;
    slot.armed = 0;
    slot.inSet = false;
    unix___FilePollStateRelease(slot.pollState);
    slot.pollState = nullptr;
    slot.generation = (slot.generation + 1) & kGenerationMask;
    slot.nextFreeSlot = thread->intSlotsFirstFree;
    thread->intSlotsFirstFree = index;
}

// Under the monitor: the kernel's mask of a slot; one that left the set goes back into it.
void modify(unix___FilePollThread *thread, Slot &slot, PB_INT index)
{
    struct epoll_event event = {};
    event.events = eventMask(slot.armed);
    event.data.u64 = dataWord(slot, index);
    if (slot.inSet) {
        PB_ASSERT(0 == epoll_ctl( thread->intEpollFd, EPOLL_CTL_MOD, slot.fd, &event ));
        return;
    }
    PB_ASSERT(0 == epoll_ctl( thread->intEpollFd, EPOLL_CTL_ADD, slot.fd, &event ));
    slot.inSet = true;
    const PB_INT word = unix___FilePollStateDirect(slot.pollState);
    if (word & kLeft) unix___FilePollStateSetDirect(slot.pollState, word & ~kLeft);
}

// Under the monitor: reports what of a slot's request has come, and forgets the registration
// after an error or hang-up.
void report(unix___FilePollThread *thread, Slot &slot, PB_INT seen)
{
    seen &= slot.requested;
    if (!seen) return;
    unix___FilePollStateModifyAdd(slot.pollState, seen);
    slot.requested &= ~seen;
    const PB_INT word = unix___FilePollStateDirect(slot.pollState);
    const PB_INT unparked = (slot.requested & kArmed) == kArmed ? seen : kDirections;
    if (word & (unparked << kParked)) unix___FilePollStateSetDirect(slot.pollState, word & ~(unparked << kParked));
    if ((slot.requested & kArmed) == kArmed) return;
    if (slot.inSet) PB_ASSERT(0 == epoll_ctl( thread->intEpollFd, EPOLL_CTL_DEL, slot.fd, NULL ));
    slot.inSet = false;
    slot.requested = 0;
    slot.armed = 0;
    unix___FilePollStateModifyRemove(slot.pollState, kDirections);
}

// The directions of want that hold now, by one poll(); with failures, an error or hang-up makes
// both hold, since a call in either direction then returns at once.
PB_INT readyNow(int fd, PB_INT want, bool failures)
{
    struct pollfd probe = {fd, (short)(((want & UNIX_FILE_POLL_STATUS_READ) ? POLLIN : 0) |
                                       ((want & UNIX_FILE_POLL_STATUS_WRITE) ? POLLOUT : 0)), 0};
    if (poll(&probe, 1, 0) != 1) return 0;
    const short failed = failures ? (POLLERR | POLLHUP) : 0;
    PB_INT now = 0;
    if (probe.revents & (POLLIN | failed)) now |= want & UNIX_FILE_POLL_STATUS_READ;
    if (probe.revents & (POLLOUT | failed)) now |= want & UNIX_FILE_POLL_STATUS_WRITE;
    return now;
}

// Steps b to g of the loop for one event of a slot; returns nothing, skips what does not apply.
void handleEvent(unix___FilePollThread *thread, const struct epoll_event &event)
{
    const PB_INT index = (PB_INT)(event.data.u64 & 0xFFFFFFFFu);
    const uint32_t generation = (uint32_t)(event.data.u64 >> 32) & kGenerationMask;
    PB_ASSERT(index < thread->intSlotsLength);
    Slot &slot = thread->intSlots[index];
    if (slot.generation != generation) return;
    PB_ASSERT(UNIX_FILE_DESCRIPTOR_OK( slot.fd ) && slot.pollState);
    if ((slot.requested & kArmed) != kArmed) return;

    PB_INT seen = 0;
    if (event.events & EPOLLERR) seen |= UNIX_FILE_POLL_STATUS_ERROR;
    if (event.events & EPOLLHUP) seen |= UNIX_FILE_POLL_STATUS_HUP;
    if (event.events & EPOLLIN) seen |= UNIX_FILE_POLL_STATUS_READ;
    if (event.events & EPOLLOUT) seen |= UNIX_FILE_POLL_STATUS_WRITE;
    // An event shows every condition that holds, not only the one whose edge woke the loop.
    const PB_INT unwanted = seen & slot.armed & ~slot.requested;
    PB_INT fire = seen & slot.requested;
    // An edge taken from epoll while its direction was not requested may be handled after the
    // owner has read to EAGAIN and requested again; such an edge is stale, the descriptor tells.
    if ((fire & kDirections) && !(fire & kArmed)) fire = readyNow(slot.fd, fire, true);
    report(thread, slot, fire);
    // Taken before the descriptor left the set: it stays out.
    if (!unwanted || !slot.requested || !slot.inSet) return;
    slot.armed &= ~unwanted;
    modify(thread, slot, index);
}

// Handles a batch of events under the monitor; true when the lead wake was among them.
bool handleBatch(unix___FilePollThread *thread, const struct epoll_event *events, int count, bool *terminate)
{
    if (auto hook = testHook.load()) hook();
    bool leadWake = false;
    pb::MonitorGuard guard(thread->monitor);
    for (int i = 0; i < count; i++) {
        if (events[i].data.u64 == kWakeData)
            *terminate = *terminate || (events[i].events & EPOLLERR);
        else if (events[i].data.u64 == kLeadWakeData)
            leadWake = true;
        else
            handleEvent(thread, events[i]);
    }
    return leadWake;
}

void leadWakeWrite(unix___FilePollThread *thread)
{
    const uint64_t one = 1;
    // Full only after 2^64 - 2 wakes nobody read: it stays readable, and every write makes an edge.
    if (write(thread->leadWakeFd, &one, sizeof one) != (ssize_t)sizeof one) PB_ASSERT(errno == EAGAIN);
}

// Returns once the lead going on has ended, after the lead wake is passed on to its thread: the
// caller is out of the epoll set meanwhile, so the leader is the only one there to take it. A lead
// that begins later needs no wake: its thread looked for work before it took the lead.
void awaitLeadEnd(unix___FilePollThread *thread)
{
    uint32_t word = __atomic_load_n(&thread->leadWord, __ATOMIC_ACQUIRE);
    const uint32_t lead = word & ~(kLeadCount - 1);
    auto goingOn = [&] { return (word & kLeading) && (word & ~(kLeadCount - 1)) == lead; };
    while (goingOn() && !(word & kLeadAwaited) &&
           !__atomic_compare_exchange_n(&thread->leadWord, &word, word | kLeadAwaited, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
    }
    if (!goingOn()) return;
    // Written again even when another waiter wrote already: this caller may have taken that wake.
    leadWakeWrite(thread);
    for (word |= kLeadAwaited; goingOn(); word = __atomic_load_n(&thread->leadWord, __ATOMIC_ACQUIRE))
        syscall(SYS_futex, &thread->leadWord, FUTEX_WAIT_PRIVATE, word, nullptr, nullptr, 0);
}

void endLead(unix___FilePollThread *thread)
{
    uint32_t word = __atomic_load_n(&thread->leadWord, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(&thread->leadWord, &word,
                                        ((word & ~(kLeadCount - 1)) + kLeadCount) | (word & kLeadClosed), false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
    }
    if (word & kLeadAwaited) syscall(SYS_futex, &thread->leadWord, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void pollThreadFunc(void)
{
    auto self = pb::adopt(pbThreadThis());
    auto thread = pb::adopt(unix___FilePollThreadFrom(pbThreadUnlatchArgument(self.get())));
    struct epoll_event events[kMaxEvents];
    for (bool terminate = false; !terminate;) {
        const int count = epoll_wait(thread->intEpollFd, events, kMaxEvents, -1);
        PB_ASSERT(count >= -1);
        if (count == -1) {
            PB_ASSERT(errno == EINTR);
            continue;
        }
        // Taken here, the leader would sleep on: passed on to it.
        if (handleBatch(thread.get(), events, count, &terminate)) awaitLeadEnd(thread.get());
    }
}

// A request after EAGAIN on an armed direction waits for its next edge; any other may meet a
// descriptor that is ready with no edge to come, and EPOLL_CTL_MOD reports that. So does one after
// an EAGAIN whose direction was reported since its call began (reportsBefore): the report may be of
// bytes the call did not see, and no edge comes for them. After EAGAIN, a direction that is not
// armed and whose last direct wait found it ready is parked: requested but left out of the
// kernel's mask for the next direct wait, which then costs no epoll_ctl either way. An explicit
// request wants the loop itself and arms what is parked.
void pollSlot(unix___FilePollThread *thread, PB_INT slot, PB_INT status, bool afterEagain, PB_INT reportsBefore = 0)
{
    pb::MonitorGuard guard(thread->monitor);
    Slot &used = slotInUse(thread, slot);
    if (!used.requested) return;
    if (afterEagain && unix___FilePollStateReports(used.pollState, status & kDirections) != reportsBefore)
        afterEagain = false;
    const PB_INT word = unix___FilePollStateDirect(used.pollState);
    const PB_INT unpark = afterEagain ? 0 : (word >> kParked) & status & kDirections;
    const PB_INT added = status & kDirections & ~used.requested;
    if (!added && !unpark) return;
    // Nobody is registered for a direction added after EAGAIN: it was reported (an alertable added
    // while its alert is set fires at once and is not kept), or a direct wait holds it.
    const PB_INT park = afterEagain ? added & ~used.armed & (word >> kHint) : 0;
    // The loop serves the added directions again; a direct wait on them leaves them to it.
    const PB_INT next = (word & ~added & ~(unpark << kParked)) | (park << kParked);
    if (next != word) unix___FilePollStateSetDirect(used.pollState, next);
    unix___FilePollStateModifyRemove(used.pollState, added);
    used.requested |= added;
    const PB_INT arm = (added & ~park) | unpark;
    if (afterEagain && !(arm & ~used.armed)) return;
    used.armed |= arm;
    modify(thread, used, slot);
}

// Under the monitor: the slot state is registered at, or null once it has left.
Slot *slotOf(unix___FilePollThread *thread, PB_INT index, unix___FilePollState *state)
{
    if (index < 0 || index >= thread->intSlotsLength) return nullptr;
    Slot &slot = thread->intSlots[index];
    return slot.pollState == state ? &slot : nullptr;
}

// Under the monitor: a direct wait's direction goes back to the loop, whose EPOLL_CTL_MOD reports
// it when it is ready already.
void giveBack(unix___FilePollThread *thread, PB_INT index, unix___FilePollState *state, PB_INT direction, bool ready)
{
    const PB_INT word = unix___FilePollStateDirect(state);
    if (!(word & direction)) return;
    unix___FilePollStateSetDirect(state, (word & ~direction) | (ready ? direction << kHint : 0));
    Slot *slot = slotOf(thread, index, state);
    // Nothing requested: an error or hang-up took the descriptor out and set what it sets.
    if (!slot || !slot->requested) return;
    if (ready) {
        unix___FilePollStateModifyAdd(state, direction);
        return;
    }
    slot->requested |= direction;
    slot->armed |= direction;
    modify(thread, *slot, index);
}

// Under the monitor: parked directions go into the kernel's mask, whose EPOLL_CTL_MOD reports them
// when they are ready already; their hint goes too, so the next request after EAGAIN arms at once.
void armParked(unix___FilePollThread *thread, PB_INT index, unix___FilePollState *state, PB_INT directions)
{
    const PB_INT word = unix___FilePollStateDirect(state);
    const PB_INT parked = (word >> kParked) & directions & kDirections;
    if (!parked) return;
    unix___FilePollStateSetDirect(state, word & ~(parked << kParked) & ~(parked << kHint));
    Slot *slot = slotOf(thread, index, state);
    if (!slot || !slot->requested) return;
    slot->armed |= parked;
    modify(thread, *slot, index);
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX___FILE_POLL_THREAD, unix___FilePollThread, unix___FilePollThread, pollThreadFree,
               nullptr, nullptr);

extern "C" {

unix___FilePollThread *unix___FilePollThreadTryCreate(PB_INT index, PB_INT priority)
{
    PB_ASSERT(index >= 0);
    PB_ASSERT(PB_THREAD_PRIORITY_OK( priority ));
    auto thread = pb::adopt(unix___FilePollThreadCreateObj());
    thread->monitor = pbMonitorCreate();
    thread->index = index;
    thread->priority = priority;
    thread->intSlotsFirstFree = -1;
    thread->intEpollFd = thread->wakeReadFd = thread->wakeWriteFd = thread->leadWakeFd = -1;

    thread->intEpollFd = epoll_create1(EPOLL_CLOEXEC);
    if (thread->intEpollFd < 0) return nullptr;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) return nullptr;
    thread->wakeReadFd = wake[0];
    thread->wakeWriteFd = wake[1];
    // Closing the read end makes the write end report EPOLLERR: the stop request.
    struct epoll_event event = {};
    event.data.u64 = kWakeData;
    if (epoll_ctl(thread->intEpollFd, EPOLL_CTL_ADD, thread->wakeWriteFd, &event) != 0) return nullptr;
    thread->leadWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (thread->leadWakeFd < 0) return nullptr;
    event.events = EPOLLIN | EPOLLET;
    event.data.u64 = kLeadWakeData;
    if (epoll_ctl(thread->intEpollFd, EPOLL_CTL_ADD, thread->leadWakeFd, &event) != 0) return nullptr;

    auto name = pb::adopt(pbStringCreateFromFormatCstr("UNIX_POLL_%i", -1, index));
    thread->thread = pbThreadTrySpawn(name.get(), priority, pollThreadFunc, unix___FilePollThreadObj(thread.get()));
    if (!thread->thread) return nullptr;
    return thread.release();
}

PB_INT unix___FilePollThreadPriority(unix___FilePollThread *thread)
{
    PB_ASSERT(thread);
    return thread->priority;
}

PB_INT unix___FilePollThreadTryRegister(unix___FilePollThread *thread, unix___FilePollState *state)
{
    return unix___FilePollThreadTryRegisterPolling(thread, state, 0);
}

PB_INT unix___FilePollThreadTryRegisterPolling(unix___FilePollThread *thread, unix___FilePollState *state,
                                               PB_INT status)
{
    PB_ASSERT(thread);
    PB_ASSERT(state);
    pb::MonitorGuard guard(thread->monitor);
    if (thread->intSlotsFirstFree == -1 && !growSlots(thread)) {
        markFailed(state);
        return -1;
    }
    const PB_INT index = thread->intSlotsFirstFree;
    Slot &slot = thread->intSlots[index];
    thread->intSlotsFirstFree = slot.nextFreeSlot;
    slot.nextFreeSlot = -1;
    slot.fd = unix___FilePollStateDescriptor(state);
    // What holds already is latched here, not through a wake-up of the loop.
    const PB_INT ready = (status & kDirections) ? readyNow(slot.fd, status & kDirections, false) : 0;
    slot.armed = status & kDirections & ~ready;
    slot.requested = kArmed | slot.armed;
    slot.pollState = unix___FilePollStateRetain(state);
    slot.inSet = true;
    unix___FilePollStateBind(state, thread, index);
    if (ready) unix___FilePollStateModifyAdd(state, ready);

    // EPOLLERR and EPOLLHUP come with any mask; what became ready since the probe comes as the
    // first edge.
    struct epoll_event event = {};
    event.events = eventMask(slot.armed);
    event.data.u64 = dataWord(slot, index);
    if (epoll_ctl(thread->intEpollFd, EPOLL_CTL_ADD, slot.fd, &event) != 0) {
        markFailed(state);
        releaseSlot(thread, index);
        return -1;
    }
    return index;
}

void unix___FilePollThreadUnregister(unix___FilePollThread *thread, PB_INT slot)
{
    PB_ASSERT(thread);
    int fd = -1;
    {
        pb::MonitorGuard guard(thread->monitor);
        Slot &used = slotInUse(thread, slot);
        // Nothing requested: the loop took the descriptor out after an error or hang-up.
        if (used.requested && used.inSet) fd = used.fd;
        markFailed(used.pollState);
        releaseSlot(thread, slot);
    }
    // Outside the monitor, so a loop woken by the descriptor's last events (a peer's reset) does
    // not wait on this call: those events carry the slot's old generation and are skipped. The
    // caller closes the descriptor only after this, so no new registration has its number yet.
    if (fd >= 0 && epoll_ctl(thread->intEpollFd, EPOLL_CTL_DEL, fd, NULL) != 0) PB_ASSERT(errno == ENOENT);
}

void unix___FilePollThreadPoll(unix___FilePollThread *thread, PB_INT slot, PB_INT status)
{
    PB_ASSERT(thread);
    pollSlot(thread, slot, status, false);
}

void unix___FilePollThreadPollAfterEagain(unix___FilePollThread *thread, PB_INT slot, PB_INT status,
                                          PB_INT reportsBefore)
{
    PB_ASSERT(thread);
    pollSlot(thread, slot, status, true, reportsBefore);
}

PB_BOOL unix___FilePollThreadDirectBegin(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state,
                                         PB_INT direction, pbAlert *alert, pbBarrier *barrier)
{
    PB_ASSERT(thread);
    PB_ASSERT(direction == UNIX_FILE_POLL_STATUS_READ || direction == UNIX_FILE_POLL_STATUS_WRITE);
    pb::MonitorGuard guard(thread->monitor);
    Slot *used = slotOf(thread, slot, state);
    // Only a request the loop holds is taken: without one the direction is reported already.
    if (!used || !(used->requested & direction)) return PB_FALSE;
    // Marked before the registrations are counted: one added after the count sees the mark.
    const PB_INT word = unix___FilePollStateDirect(state);
    unix___FilePollStateSetDirect(state, word | direction);
    if (!pb___AlertSoleBarrier(alert, barrier)) {
        unix___FilePollStateSetDirect(state, word);
        armParked(thread, slot, state, direction);
        return PB_FALSE;
    }
    used->requested &= ~direction;
    unix___FilePollStateSetDirect(state, (word | direction) & ~(direction << kParked));
    // A parked direction is not in the kernel's mask; an armed one leaves it.
    if (!(word & (direction << kParked)) && (used->armed & direction)) {
        used->armed &= ~direction;
        modify(thread, *used, slot);
    }
    return PB_TRUE;
}

void unix___FilePollThreadDirectEnd(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state,
                                    PB_INT direction, PB_BOOL ready)
{
    PB_ASSERT(thread);
    pb::MonitorGuard guard(thread->monitor);
    giveBack(thread, slot, state, direction, ready);
}

void unix___FilePollThreadDirectRestore(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state,
                                        PB_INT direction, pbAlert *alert, pbBarrier *barrier)
{
    PB_ASSERT(thread);
    pb::MonitorGuard guard(thread->monitor);
    // The only registration is of a barrier offered the descriptor: its pass waits on it.
    if (barrier && pb___AlertSoleBarrier(alert, barrier)) return;
    giveBack(thread, slot, state, direction, false);
    armParked(thread, slot, state, direction);
}

void unix___FilePollThreadUnpark(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state,
                                 PB_INT directions)
{
    PB_ASSERT(thread);
    pb::MonitorGuard guard(thread->monitor);
    armParked(thread, slot, state, directions);
}

void unix___FilePollThreadLeave(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state)
{
    PB_ASSERT(thread);
    pb::MonitorGuard guard(thread->monitor);
    Slot *used = slotOf(thread, slot, state);
    if (!used || !used->requested || !used->inSet) return;
    // A thread sleeping on the descriptor itself gives its direction back to the loop.
    const PB_INT word = unix___FilePollStateDirect(state);
    if (word & kDirections) return;
    // Marked before the registrations are counted: one added after the count sees the mark.
    unix___FilePollStateSetDirect(state, word | kLeft);
    if (unix___FilePollStateWaited(state)) {
        unix___FilePollStateSetDirect(state, word);
        return;
    }
    PB_ASSERT(0 == epoll_ctl( thread->intEpollFd, EPOLL_CTL_DEL, used->fd, NULL ));
    used->inSet = false;
    used->armed = 0;
}

void unix___FilePollThreadRejoin(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state)
{
    PB_ASSERT(thread);
    pb::MonitorGuard guard(thread->monitor);
    Slot *used = slotOf(thread, slot, state);
    if (!used || !used->requested || used->inSet) return;
    // What is requested and not parked for a direct wait is armed; the ADD reports what holds.
    used->armed = used->requested & kDirections & ~(unix___FilePollStateDirect(state) >> kParked);
    modify(thread, *used, slot);
}

void unix___FilePollThreadJoin(unix___FilePollThread *thread)
{
    PB_ASSERT(thread);
    {
        pb::MonitorGuard guard(thread->monitor);
        if (!thread->extJoin) {
            thread->extJoin = 1;
            closeFd(&thread->wakeReadFd);
        }
    }
    pbThreadJoin(thread->thread);
}

void unix___FilePollThreadSlots(unix___FilePollThread *thread, PB_INT *inUse, PB_INT *length)
{
    PB_ASSERT(thread);
    pb::MonitorGuard guard(thread->monitor);
    PB_INT used = 0;
    for (PB_INT i = 0; i < thread->intSlotsLength; i++) used += thread->intSlots[i].pollState ? 1 : 0;
    if (inUse) *inUse = used;
    if (length) *length = thread->intSlotsLength;
}

PB_BOOL unix___FilePollThreadTryLead(unix___FilePollThread *thread, PB_INT threadPriority)
{
    PB_ASSERT(thread);
    // A thread of lower priority would hold back what the loop thread serves sooner.
    if (threadPriority < thread->priority) return PB_FALSE;
    uint32_t word = __atomic_load_n(&thread->leadWord, __ATOMIC_RELAXED);
    if (word & (kLeading | kLeadClosed)) return PB_FALSE;
    return __atomic_compare_exchange_n(&thread->leadWord, &word, word | kLeading, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_RELAXED);
}

void unix___FilePollThreadLead(unix___FilePollThread *thread)
{
    PB_ASSERT(thread);
    PB_ASSERT(__atomic_load_n( &thread->leadWord, __ATOMIC_RELAXED ) & kLeading);
    struct epoll_event events[kLeadMaxEvents];
    const int count = epoll_wait(thread->intEpollFd, events, kLeadMaxEvents, -1);
    PB_ASSERT(count >= 0 || errno == EINTR);
    endLead(thread);
    bool terminate = false;
    if (count > 0) handleBatch(thread, events, count, &terminate);
    // The stop request stays readable for the loop thread, which closes the set only after the lead closed.
}

void unix___FilePollThreadLeadWake(unix___FilePollThread *thread)
{
    PB_ASSERT(thread);
    leadWakeWrite(thread);
}

void unix___FilePollThreadLeadClose(unix___FilePollThread *thread)
{
    PB_ASSERT(thread);
    __atomic_or_fetch(&thread->leadWord, kLeadClosed, __ATOMIC_ACQ_REL);
    awaitLeadEnd(thread);
}

void unix___FilePollThreadSetTestHook(unix___FilePollThreadTestHook hook) { testHook.store(hook); }

}  // extern "C"
