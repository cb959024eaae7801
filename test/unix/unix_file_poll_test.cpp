/* Poll status flags, the poll state's latching and forgetting, and the poll threads: registration
   at a file's first use, a request after EAGAIN that follows a report made since its call, slot
   growth, events of a reused slot, hang-up with readability, stale edges and requests after
   EAGAIN, waits on the descriptor itself, a shutdown out of the epoll set, close-on-exec
   descriptors, the thread table. */
#include <errno.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>
#include <vector>
#include <dirent.h>

#include <gtest/gtest.h>

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_process_system.h"
#include "pb/exec/pb_thread.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "unix/file/unix_file.h"
#include "unix/file/unix_file_poll_thread_private.h"
#include "unix/file/unix_file_internal.h"
#include "unix/file/unix_file_private.h"
#include "unix/file/unix_file_poll_state.h"
#include "unix/file/unix_file_poll_state_private.h"
#include "unix/file/unix_file_poll_threads_private.h"
#include "unix_test_support.h"
#include "unix/support/unix_poll_test_support.h"

namespace unix_file_poll_test {

namespace {

constexpr PB_INT ERR = UNIX_FILE_POLL_STATUS_ERROR, HUP = UNIX_FILE_POLL_STATUS_HUP,
                 RD = UNIX_FILE_POLL_STATUS_READ, WR = UNIX_FILE_POLL_STATUS_WRITE;

TEST(UnixFilePollStatus, Texts)
{
    EXPECT_EQ(unixFilePollStatusNormalize(0xFF), 0xF);
    EXPECT_EQ(pbtest::textOf(unixFilePollStatusToString(ERR | RD | 0x30)),
              "UNIX_FILE_POLL_STATUS_ERROR|UNIX_FILE_POLL_STATUS_READ");
    EXPECT_EQ(unixFilePollStatusFromString(
                  pb::adopt(pbStringCreateFromCstr("UNIX_FILE_POLL_STATUS_HUP|UNIX_FILE_POLL_STATUS_WRITE", -1)).get()),
              HUP | WR);
}

// Each step adds or removes bits and says what the state shows after it and whether the status
// signal fired.
TEST(UnixFilePollState, LatchingAndForgetting)
{
    const struct Step {
        bool add;
        PB_INT bits;
        PB_INT status;
        bool read, write, error, hup, fired;
    } kSteps[] = {
        {true, RD, RD, true, false, false, false, true},
        {true, RD, RD, true, false, false, false, false},               // nothing new: no signal
        {true, RD | WR, RD | WR, true, true, false, false, true},
        {false, RD, WR, false, true, false, false, false},               // removals fire nothing
        {false, ERR | HUP | RD, WR, false, true, false, false, false},   // ERROR, HUP ignored
        {false, WR, 0, false, false, false, false, false},
        {true, 0x30, 0, false, false, false, false, false},              // normalised away
        {true, HUP, HUP, true, false, false, true, true},
        {false, RD, HUP, true, false, false, true, false},               // HUP keeps the read alert
        {true, RD, HUP | RD, true, false, false, true, true},
        {false, RD, HUP, true, false, false, true, false},
        {true, ERR, ERR | HUP, true, false, true, true, true},
    };
    auto state = pb::adopt(unix___FilePollStateCreate(7));
    EXPECT_EQ(unix___FilePollStateDescriptor(state.get()), 7);
    EXPECT_EQ(unix___FilePollStateStatus(state.get()), 0);
    int index = 0;
    for (const auto &step : kSteps) {
        SCOPED_TRACE(index++);
        auto fired = pb::adopt(pbSignalCreate());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
        unix___FilePollStateStatusAddSignalable(state.get(), signalable.get());
        if (step.add)
            unix___FilePollStateModifyAdd(state.get(), step.bits);
        else
            unix___FilePollStateModifyRemove(state.get(), step.bits);
        EXPECT_EQ(unix___FilePollStateStatus(state.get()), step.status);
        EXPECT_EQ(!!unix___FilePollStateRead(state.get()), step.read);
        EXPECT_EQ(!!unix___FilePollStateWrite(state.get()), step.write);
        EXPECT_EQ(!!unix___FilePollStateError(state.get()), step.error);
        EXPECT_EQ(!!unix___FilePollStateHup(state.get()), step.hup);
        EXPECT_EQ(!!pbSignalAsserted(fired.get()), step.fired);
        unix___FilePollStateStatusDelSignalable(state.get(), signalable.get());
    }
}

// Holds a poll thread between its epoll wait and its monitor, once, where a test wants it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, entered = false, open = false;
};
Gate gate;

void gateHook()
{
    std::unique_lock<std::mutex> lock(gate.mutex);
    if (!gate.armed) return;
    gate.armed = false;
    gate.entered = true;
    gate.changed.notify_all();
    gate.changed.wait(lock, [] { return gate.open; });
}

class GatedPollThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.armed = true;
        gate.entered = gate.open = false;
        unix___FilePollThreadSetTestHook(gateHook);
    }
    void TearDown() override
    {
        openGate();
        unix___FilePollThreadSetTestHook(nullptr);
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        return gate.changed.wait_for(lock, std::chrono::milliseconds(pbtest::waitBoundMs), [] { return gate.entered; });
    }
    // Holds the loop at the gate again, on an edge of a pair of its own (closed by release()).
    void holdLoop()
    {
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.armed = true;
            gate.entered = gate.open = false;
        }
        held = unixtest::socketPair();
        heldFile = unixtest::file(held.a, UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_READ);
        EXPECT_GE(unix___FileSlot(heldFile.get()), 0);  // registered before the byte comes
        EXPECT_EQ(write(held.b, "x", 1), 1);
        EXPECT_TRUE(waitEntered());
    }
    void release()
    {
        openGate();
        drain();
        heldFile = nullptr;
        close(held.b);
    }
    unixtest::SocketPair held;
    pb::Ref<unixFile> heldFile;
    void openGate()
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.armed = false;
        gate.open = true;
        gate.changed.notify_all();
    }
    // Returns once the poll thread has handled every batch before this call. (Readiness that
    // holds at registration is latched without it, so this takes an edge that comes later.)
    void drain()
    {
        auto pair = unixtest::socketPair();
        auto readable = unixtest::file(pair.a, UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_READ);
        EXPECT_GE(unix___FileSlot(readable.get()), 0);  // registered before the byte comes
        EXPECT_EQ(write(pair.b, "x", 1), 1);
        EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(readable.get()); }));
        close(pair.b);
    }
};

// An event taken from epoll for a slot that is released and reused before the loop handles it
// belongs to the earlier registration: the generation in its data word tells, and it is skipped.
// A hang-up (a peer gone while its file is freed) must not take the reused slot's descriptor out
// of the epoll set either: the new registration still reports what comes later.
TEST_F(GatedPollThread, EventOfAReusedSlotIsIgnored)
{
    constexpr PB_INT kReader = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_READ;
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "hang-up" : "data");
        if (hangUp) SetUp();
        auto first = unixtest::socketPair();
        auto stale = unixtest::file(first.a, kReader);
        const PB_INT slot = unix___FileSlot(stale.get());
        ASSERT_GE(slot, 0);
        if (hangUp)
            close(first.b);
        else
            ASSERT_EQ(write(first.b, "x", 1), 1);
        ASSERT_TRUE(waitEntered());

        stale = nullptr;  // unregistered: the slot's generation moves on
        auto second = unixtest::socketPair();
        auto reused = unixtest::file(second.a, kReader);
        EXPECT_EQ(unix___FileSlot(reused.get()), slot);
        openGate();
        drain();
        EXPECT_FALSE(unixFilePollRead(reused.get()));
        EXPECT_EQ(unixFilePollStatus(reused.get()), 0);
        ASSERT_EQ(write(second.b, "y", 1), 1);
        EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(reused.get()); }));
        if (!hangUp) close(first.b);
        close(second.b);
    }
}

// Data and hang-up in one event: HUP and READ latch at once (one status signal), the read alert
// stays set for good and the descriptor leaves the epoll set, so nothing changes after. The gate
// holds the poll thread on another file's event while both conditions arise, so that its next wait
// reports them together.
TEST_F(GatedPollThread, HangUpWithReadabilityLatchesAtOnce)
{
    auto pair = unixtest::socketPair();
    auto file = unixtest::file(pair.a, UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_READ);
    auto other = unixtest::socketPair();
    auto readable = unixtest::file(other.a, UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_READ);
    ASSERT_GE(unix___FileSlot(file.get()), 0);
    ASSERT_GE(unix___FileSlot(readable.get()), 0);
    ASSERT_EQ(write(other.b, "x", 1), 1);
    ASSERT_TRUE(waitEntered());
    ASSERT_EQ(write(pair.b, "data", 4), 4);
    close(pair.b);
    auto first = pb::adopt(pbSignalCreate());
    auto firstSignalable = pb::adopt(pbSignalableCreateWithSignal(first.get()));
    unixFilePollStatusAddSignalable(file.get(), firstSignalable.get());
    EXPECT_EQ(unixFilePollStatus(file.get()), 0);
    openGate();

    ASSERT_TRUE(pbSignalWaitTimed(first.get(), 5000));
    auto later = pb::adopt(pbSignalCreate());
    auto laterSignalable = pb::adopt(pbSignalableCreateWithSignal(later.get()));
    unixFilePollStatusAddSignalable(file.get(), laterSignalable.get());
    EXPECT_TRUE(unixFilePollHup(file.get()));
    EXPECT_TRUE(unixFilePollRead(file.get()));
    EXPECT_FALSE(unixFilePollError(file.get()));
    // READ was latched with HUP; leaving the epoll set forgets it, the read alert stays.
    EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollStatus(file.get()) == HUP; }));
    unixFilePoll(file.get(), RD);
    drain();
    EXPECT_FALSE(pbSignalAsserted(later.get()));
    EXPECT_TRUE(unixFilePollRead(file.get()));
    EXPECT_EQ(unixFilePollStatus(file.get()), HUP);
    unixFilePollStatusDelSignalable(file.get(), laterSignalable.get());
    unixFilePollStatusDelSignalable(file.get(), firstSignalable.get());
    close(other.b);
}

// Reads to EAGAIN; false when a read fails otherwise.
bool readToEagain(unixFile *file)
{
    char buf[64];
    PB_INT count = 0;
    int error = 0;
    while (unixFileRecv(file, buf, sizeof buf, &count, &error)) {
    }
    return error == EAGAIN;
}

// The poll thread takes an edge while the reader is between its alert and EAGAIN: held at the
// gate, the edge is handled only after the reader has read the byte and requested again. It is
// stale then, and the read alert stays unset; the next byte's edge sets it.
TEST_F(GatedPollThread, EdgeTakenBeforeEagainSetsNoAlert)
{
    constexpr PB_INT kReader = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV;
    auto pair = unixtest::socketPair();
    auto file = unixtest::file(pair.a, kReader);
    ASSERT_GE(unix___FileSlot(file.get()), 0);
    ASSERT_EQ(write(pair.b, "x", 1), 1);
    ASSERT_TRUE(waitEntered());
    ASSERT_TRUE(readToEagain(file.get()));
    openGate();
    drain();
    EXPECT_FALSE(unixFilePollRead(file.get()));
    EXPECT_EQ(unixFilePollStatus(file.get()), 0);
    ASSERT_EQ(write(pair.b, "y", 1), 1);
    EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
    close(pair.b);
}

// Sends to EAGAIN (the send direction is then requested); false when a send fails otherwise.
bool sendToEagain(unixFile *file)
{
    static const char block[4096] = {};
    PB_INT count = 0;
    int error = 0;
    while (unixFileSend(file, block, sizeof block, &count, &error)) {
    }
    return error == EAGAIN;
}

void drainPeer(int fd)
{
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

// A thread's wait for one direction of a file: a barrier and its alertable.
struct DirectWaiter {
    DirectWaiter(unixFile *f, PB_INT dir) : file(f), direction(dir)
    {
        if (direction == RD) unixFilePollReadAddAlertable(file, alertable.get());
        else unixFilePollWriteAddAlertable(file, alertable.get());
    }
    ~DirectWaiter()
    {
        if (direction == RD) unixFilePollReadDelAlertable(file, alertable.get());
        else unixFilePollWriteDelAlertable(file, alertable.get());
    }
    unixFile *file;
    PB_INT direction;
    pb::Ref<pbBarrier> barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pb::Ref<pbAlertable> alertable = pb::adopt(pbAlertableCreateWithBarrier(barrier.get()));
};

// A thread waiting on a barrier whose alertable is the only registration of a direction sleeps on
// the descriptor itself: with the loop held at the gate the whole time, the pass still ends when
// the direction becomes ready, and the alert is set. Once the gate opens, the loop serves the
// direction again (reads to EAGAIN, then a byte sets the alert).
TEST_F(GatedPollThread, WaitOnTheDescriptorNeedsNoLoop)
{
    constexpr PB_INT kFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV | UNIX_FILE_FLAG_SEND;
    auto held = unixtest::socketPair();
    auto heldFile = unixtest::file(held.a, kFlags);
    ASSERT_GE(unix___FileSlot(heldFile.get()), 0);  // registered before the byte comes
    ASSERT_EQ(write(held.b, "x", 1), 1);
    ASSERT_TRUE(waitEntered());
    struct Case {
        const char *what;
        PB_INT direction;
        void (*makeReady)(int peer);
    } cases[] = {
        {"bytes come", RD, [](int peer) { EXPECT_EQ(write(peer, "y", 1), 1); }},
        {"peer hangs up", RD, [](int peer) { shutdown(peer, SHUT_WR); }},
        {"peer drains", WR, drainPeer},
    };
    std::vector<pb::Ref<unixFile>> files;
    std::vector<unixtest::SocketPair> pairs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto pair = unixtest::socketPair();
        auto file = unixtest::file(pair.a, kFlags);
        ASSERT_TRUE(c.direction == RD ? readToEagain(file.get()) : sendToEagain(file.get()));
        {
            DirectWaiter waiter(file.get(), c.direction);
            c.makeReady(pair.b);
            EXPECT_TRUE(pbBarrierPassTimed(waiter.barrier.get(), 5000));
        }
        EXPECT_TRUE(c.direction == RD ? unixFilePollRead(file.get()) : unixFilePollWrite(file.get()));
        files.push_back(file);
        pairs.push_back(pair);
    }
    openGate();
    drain();
    ASSERT_TRUE(readToEagain(files[0].get()));
    EXPECT_FALSE(unixFilePollRead(files[0].get()));
    ASSERT_EQ(write(pairs[0].b, "z", 1), 1);
    EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(files[0].get()); }));
    for (auto &pair : pairs) close(pair.b);
    close(held.b);
}

// A wait on the descriptor that ends with nothing ready (its time ran out, or another thread
// unblocked the barrier) gives the request back to the loop, which reports the next byte.
TEST(UnixFilePollThread, WaitOnTheDescriptorGivesTheRequestBack)
{
    constexpr PB_INT kFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV;
    for (const bool unblocked : {false, true}) {
        SCOPED_TRACE(unblocked ? "unblocked" : "timed out");
        auto pair = unixtest::socketPair();
        auto file = unixtest::file(pair.a, kFlags);
        ASSERT_TRUE(readToEagain(file.get()));
        {
            DirectWaiter waiter(file.get(), RD);
            std::thread opener;
            if (unblocked)
                opener = std::thread([&] {
                    usleep(20000);
                    pbBarrierUnblock(waiter.barrier.get());
                });
            EXPECT_EQ(pbBarrierPassTimed(waiter.barrier.get(), unblocked ? 60000 : 20), unblocked);
            if (opener.joinable()) opener.join();
        }
        EXPECT_FALSE(unixFilePollRead(file.get()));
        ASSERT_EQ(write(pair.b, "x", 1), 1);
        EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
        close(pair.b);
    }
}

// After a wait on the descriptor found its direction ready, the next request after EAGAIN leaves
// the direction out of the kernel's mask for the next such wait. Every other kind of waiter still
// learns of the next byte: a query asks the descriptor, a signal's alertable or a status signal
// puts the direction back into the mask, and a pass with no time left asks the descriptor once.
TEST_F(GatedPollThread, ParkedDirectionReachesEveryOtherWaiter)
{
    constexpr PB_INT kFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV;
    enum Waiter { kQuery, kSignalAlertable, kStatusSignal, kZeroTimePass };
    for (const Waiter waiter : {kQuery, kSignalAlertable, kStatusSignal, kZeroTimePass}) {
        SCOPED_TRACE(waiter);
        auto pair = unixtest::socketPair();
        auto file = unixtest::file(pair.a, kFlags);
        ASSERT_TRUE(readToEagain(file.get()));
        // With the loop held, only the wait on the descriptor can see the byte.
        holdLoop();
        {
            DirectWaiter direct(file.get(), RD);
            ASSERT_EQ(write(pair.b, "x", 1), 1);
            ASSERT_TRUE(pbBarrierPassTimed(direct.barrier.get(), 5000));
        }
        release();
        ASSERT_TRUE(readToEagain(file.get()));
        EXPECT_FALSE(unixFilePollRead(file.get()));
        auto signal = pb::adopt(pbSignalCreate());
        auto alertable = pb::adopt(pbAlertableCreateWithSignal(signal.get()));
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
        if (waiter == kSignalAlertable) unixFilePollReadAddAlertable(file.get(), alertable.get());
        if (waiter == kStatusSignal) unixFilePollStatusAddSignalable(file.get(), signalable.get());
        ASSERT_EQ(write(pair.b, "y", 1), 1);
        switch (waiter) {
        case kQuery:
            EXPECT_TRUE(unixFilePollRead(file.get()));
            EXPECT_EQ(unixFilePollStatus(file.get()) & RD, RD);
            break;
        case kSignalAlertable:
            EXPECT_TRUE(pbSignalWaitTimed(signal.get(), 5000));
            unixFilePollReadDelAlertable(file.get(), alertable.get());
            break;
        case kStatusSignal:
            EXPECT_TRUE(pbSignalWaitTimed(signal.get(), 5000));
            unixFilePollStatusDelSignalable(file.get(), signalable.get());
            break;
        case kZeroTimePass: {
            DirectWaiter again(file.get(), RD);
            EXPECT_TRUE(pbBarrierPassTimed(again.barrier.get(), 0));
            break;
        }
        }
        EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
        close(pair.b);
    }
}

// Readiness that holds at registration is latched at once. Later, bytes that come while the
// reader is not waiting take the direction out of the kernel's mask; the request after EAGAIN
// puts it back, and only the bytes after that set the alert.
TEST(UnixFilePollThread, RequestsAfterEagainMissNoBytes)
{
    constexpr PB_INT kFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV | UNIX_FILE_FLAG_SEND;
    auto pair = unixtest::socketPair();
    ASSERT_EQ(write(pair.b, "a", 1), 1);
    auto file = unixtest::file(pair.a, kFlags);
    EXPECT_EQ(unixFilePollStatus(file.get()), RD | WR);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(readToEagain(file.get()));
        EXPECT_FALSE(unixFilePollRead(file.get()));
        ASSERT_EQ(write(pair.b, "b", 1), 1);
        ASSERT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
        // Not waiting now: these edges find nobody and take READ out of the mask.
        ASSERT_EQ(write(pair.b, "cd", 2), 2);
        usleep(2000);
        ASSERT_EQ(write(pair.b, "e", 1), 1);
        usleep(2000);
    }
    ASSERT_TRUE(readToEagain(file.get()));
    ASSERT_EQ(write(pair.b, "f", 1), 1);
    EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
    close(pair.b);
}

// A polled file takes no slot until its first use: a query, a signalable or alertable of its poll
// state, a request, or an operation that meets EAGAIN. What holds then is latched at once (a
// request asks again, and the loop reports it); what comes after is the poll thread's to report.
// Released, it gives its slot back.
TEST(UnixFilePollThread, RegistrationAtFirstUse)
{
    constexpr PB_INT kFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV | UNIX_FILE_FLAG_SEND;
    struct Case {
        const char *name;
        bool dataFirst;  // a byte waits before the first use
        bool atOnce;     // ... and the registration's latch shows it
        std::function<void(unixFile *)> use;
    };
    const Case cases[] = {
        {"status", true, true, [](unixFile *f) { unixFilePollStatus(f); }},
        {"alertable", true, true,
         [](unixFile *f) {
             auto alert = pb::adopt(pbAlertCreate());
             auto alertable = pb::adopt(pbAlertableCreateWithAlert(alert.get()));
             unixFilePollReadAddAlertable(f, alertable.get());
             unixFilePollReadDelAlertable(f, alertable.get());
         }},
        {"request", true, false, [](unixFile *f) { unixFilePoll(f, RD); }},
        {"EAGAIN", false, false,
         [](unixFile *f) {
             char c;
             PB_INT count = 0;
             int error = 0;
             EXPECT_FALSE(unixFileRecv(f, &c, 1, &count, &error));
             EXPECT_EQ(error, EAGAIN);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto pair = unixtest::socketPair();
        const PB_INT before = unixtest::pollSlotsInUse();
        auto file = unixtest::file(pair.a, kFlags);
        PB_INT sent = 0;
        EXPECT_TRUE(unixFileSend(file.get(), "s", 1, &sent, nullptr));
        if (c.dataFirst) ASSERT_EQ(write(pair.b, "x", 1), 1);
        EXPECT_EQ(unixtest::pollSlotsInUse(), before) << "made and sent on, never waited on";
        c.use(file.get());
        EXPECT_EQ(unixtest::pollSlotsInUse(), before + 1);
        if (c.atOnce) {
            EXPECT_TRUE(unixFilePollRead(file.get())) << "latched by the registration";
        } else if (c.dataFirst) {
            EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
        } else {
            EXPECT_FALSE(unixFilePollRead(file.get()));
            ASSERT_EQ(write(pair.b, "x", 1), 1);
            EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
        }
        file = nullptr;
        EXPECT_EQ(unixtest::pollSlotsInUse(), before);
        close(pair.b);
    }
}

// Whether fd is in an epoll set of this process, as the kernel lists them.
bool inAnEpollSet(int fd)
{
    DIR *dir = opendir("/proc/self/fdinfo");
    if (!dir) return false;
    bool found = false;
    while (struct dirent *entry = readdir(dir)) {
        FILE *info = fopen((std::string("/proc/self/fdinfo/") + entry->d_name).c_str(), "r");
        if (!info) continue;
        char line[256];
        int target = -1;
        while (fgets(line, sizeof line, info))
            if (sscanf(line, "tfd: %d", &target) == 1 && target == fd) found = true;
        fclose(info);
    }
    closedir(dir);
    return found;
}

// A socket's shutdown changes its state, which wakes every epoll waiter on it whatever its mask.
// With nothing registered on its file the descriptor leaves the epoll set first, its request after
// EAGAIN kept, and a registration brings it back: the bytes that came meanwhile are reported.
// Anyone registered at the shutdown keeps it in the set. A file never polled has nothing to leave.
TEST(UnixFilePollThread, ShutdownLeavesTheSetWhileNobodyWaits)
{
    constexpr PB_INT kFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV | UNIX_FILE_FLAG_SEND;
    struct Waiter {
        const char *name;
        bool registeredAtShutdown;
    };
    for (const Waiter w : {Waiter{"nobody", false}, Waiter{"alertable", true}}) {
        SCOPED_TRACE(w.name);
        auto pair = unixtest::socketPair();
        auto file = unixtest::file(pair.a, kFlags);
        ASSERT_TRUE(readToEagain(file.get()));
        ASSERT_TRUE(inAnEpollSet(pair.a));
        auto alert = pb::adopt(pbAlertCreate());
        auto alertable = pb::adopt(pbAlertableCreateWithAlert(alert.get()));
        if (w.registeredAtShutdown) unixFilePollReadAddAlertable(file.get(), alertable.get());
        int error = -1;
        ASSERT_TRUE(unix___FileShutdown(file.get(), SHUT_WR, &error));
        EXPECT_EQ(error, 0);
        char c;
        EXPECT_EQ(read(pair.b, &c, 1), 0) << "the peer sees the end";
        EXPECT_EQ(inAnEpollSet(pair.a), w.registeredAtShutdown);
        ASSERT_TRUE(readToEagain(file.get()));  // a request after EAGAIN alone does not bring it back
        EXPECT_EQ(inAnEpollSet(pair.a), w.registeredAtShutdown);
        ASSERT_EQ(write(pair.b, "x", 1), 1);
        if (!w.registeredAtShutdown) unixFilePollReadAddAlertable(file.get(), alertable.get());
        EXPECT_TRUE(unixtest::waitFor([&] { return pbAlertIsSet(alert.get()); }));
        EXPECT_TRUE(inAnEpollSet(pair.a));
        // Back in the set, the loop serves the next byte.
        unixFilePollReadDelAlertable(file.get(), alertable.get());
        ASSERT_TRUE(readToEagain(file.get()));
        EXPECT_FALSE(unixFilePollRead(file.get()));
        ASSERT_EQ(write(pair.b, "y", 1), 1);
        EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
        file = nullptr;
        EXPECT_FALSE(inAnEpollSet(pair.a));
        close(pair.b);
    }
    SCOPED_TRACE("never polled");
    auto pair = unixtest::socketPair();
    const PB_INT before = unixtest::pollSlotsInUse();
    auto file = unixtest::file(pair.a, kFlags);
    int error = -1;
    ASSERT_TRUE(unix___FileShutdown(file.get(), SHUT_RDWR, &error));
    EXPECT_EQ(unixtest::pollSlotsInUse(), before);
    EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollHup(file.get()); })) << "registered at its first use";
    file = nullptr;
    close(pair.b);
    SCOPED_TRACE("not connected");
    auto lone = unixtest::file(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), kFlags);
    EXPECT_FALSE(unix___FileShutdown(lone.get(), SHUT_WR, &error));
    EXPECT_EQ(error, ENOTCONN);
}

// The file of a call that meets EAGAIN, and its peer: before the call's request after EAGAIN a
// byte comes, and the loop reports its edge.
struct {
    unixFile *file = nullptr;
    int peer = -1;
} lateByte;

void byteBeforeTheRequest(unixFile *file)
{
    if (file != lateByte.file) return;
    EXPECT_EQ(write(lateByte.peer, "x", 1), 1);
    EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file); }));
}

// The loop may report an edge of a direction requested before a call, or by the registration the
// call's EAGAIN makes, before the call's own request comes: that request must ask the descriptor
// again, not wait for the next edge, which a byte already there never makes.
TEST(UnixFilePollThread, RequestAfterAReportSinceTheCallKeepsIt)
{
    constexpr PB_INT kFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV | UNIX_FILE_FLAG_SEND;
    const struct {
        const char *name;
        bool requestedBefore;  // an earlier EAGAIN registered the file and requested READ
    } cases[] = {{"registered by the call's EAGAIN", false}, {"requested by an earlier EAGAIN", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto pair = unixtest::socketPair();
        auto file = unixtest::file(pair.a, kFlags);
        char byte = 0;
        PB_INT count = 0;
        int error = 0;
        if (c.requestedBefore) {
            EXPECT_FALSE(unixFileRecv(file.get(), &byte, 1, &count, &error));
            EXPECT_FALSE(unixFilePollRead(file.get()));
        }
        lateByte = {file.get(), pair.b};
        unix___FileSetRequestTestHook(byteBeforeTheRequest);
        EXPECT_FALSE(unixFileRecv(file.get(), &byte, 1, &count, &error));
        unix___FileSetRequestTestHook(nullptr);
        lateByte = {};
        EXPECT_EQ(error, EAGAIN);
        EXPECT_TRUE(unixtest::waitFor([&] { return unixFilePollRead(file.get()); }));
        EXPECT_TRUE(unixFileRecv(file.get(), &byte, 1, &count, &error));
        EXPECT_EQ(byte, 'x');
        close(pair.b);
    }
}

// A thread of the test's own: its table grows by 1000 slots, existing registrations keep their
// slots, and joining ends its loop while it waits in epoll_wait.
TEST(UnixFilePollThread, SlotsGrowByThousand)
{
    auto thread = pb::adopt(unix___FilePollThreadTryCreate(5, PB_THREAD_PRIORITY_NORMAL));
    ASSERT_TRUE(thread);
    EXPECT_EQ(unix___FilePollThreadPriority(thread.get()), PB_THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(unixtest::waitFor([] { return pbtest::threadNames().count("UNIX_POLL_5") > 0; }));
    std::vector<pb::Ref<unix___FilePollState>> states;
    std::vector<PB_INT> slots;
    PB_INT inUse = 0, length = 0;
    for (int i = 0; i < 1001; i++) {
        const int fd = eventfd(0, EFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        states.push_back(pb::adopt(unix___FilePollStateCreate(fd)));
        slots.push_back(unix___FilePollThreadTryRegister(thread.get(), states.back().get()));
        EXPECT_EQ(slots.back(), i);
        if (i == 999) {
            unix___FilePollThreadSlots(thread.get(), &inUse, &length);
            EXPECT_EQ(length, 1000);
        }
    }
    unix___FilePollThreadSlots(thread.get(), &inUse, &length);
    EXPECT_EQ(inUse, 1001);
    EXPECT_EQ(length, 2000);
    for (size_t i = 0; i < states.size(); i++) {
        unix___FilePollThreadUnregister(thread.get(), slots[i]);
        EXPECT_EQ(unix___FilePollStateStatus(states[i].get()), ERR);
        close(unix___FilePollStateDescriptor(states[i].get()));
    }
    unix___FilePollThreadSlots(thread.get(), &inUse, &length);
    EXPECT_EQ(inUse, 0);
    unix___FilePollThreadJoin(thread.get());
    unix___FilePollThreadJoin(thread.get());  // a second join is harmless
}

TEST(UnixFilePollThread, RegistrationRefusedByEpoll)
{
    auto thread = pb::adopt(unix___FilePollThreadsAcquirePollThread());
    const std::string path = ::testing::TempDir() + "/unix-regular";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto state = pb::adopt(unix___FilePollStateCreate(fd));
    EXPECT_EQ(unix___FilePollThreadTryRegister(thread.get(), state.get()), -1);
    EXPECT_EQ(unix___FilePollStateStatus(state.get()), ERR);
    EXPECT_TRUE(unix___FilePollStateError(state.get()));
    PB_INT inUse = -1;
    unix___FilePollThreadSlots(thread.get(), &inUse, nullptr);
    EXPECT_EQ(inUse, 0);
    close(fd);
    unlink(path.c_str());
}

// Without the server flag there is one poll thread, index 0, at the high system domain's priority.
TEST(UnixFilePollThreads, OneThreadOutsideServerMode)
{
    ASSERT_EQ(unix___FilePollThreadsCount(), 1);
    auto thread = pb::adopt(unix___FilePollThreadsAt(0));
    auto domain = pb::adopt(pb___ProcessSystemDomainForPriority(PB_PROCESS_PRIORITY_HIGH));
    EXPECT_EQ(unix___FilePollThreadPriority(thread.get()), pbProcessDomainThreadPriority(domain.get()));
    // A thread names itself once it runs.
    std::set<std::string> names;
    EXPECT_TRUE(unixtest::waitFor([&] {
        names = pbtest::threadNames();
        return names.count("UNIX_POLL_0") && names.count("UNIX_ABORT");
    }));
    EXPECT_FALSE(names.count("UNIX_POLL_1"));
    auto acquired = pb::adopt(unix___FilePollThreadsAcquirePollThread());
    EXPECT_EQ(acquired.get(), thread.get());
}

std::set<int> openDescriptors()
{
    std::set<int> fds;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(dir)) fds.insert(atoi(entry->d_name));
        closedir(dir);
    }
    return fds;
}

// The epoll instance and wake pipe of a poll thread never leak into a child (accepted sockets:
// UnixFile.AcceptIsCloseOnExec).
std::atomic<int> extraBatches{0};
void countExtraBatches()
{
    auto self = pb::adopt(pbThreadThis());
    if (pbtest::textOf(pbThreadName(self.get())) == "UNIX_POLL_8") extraBatches++;
}

// The lead: an idle process thread leads the module's loop; one lead at a time, none for a
// thread of lower priority; a lead wake the loop thread takes is passed on to the leader; closing
// ends the lead going on and refuses the next.
TEST(UnixFilePollLeadConcurrency, LeadWakesReachTheLeaderAndCloseEndsTheLead)
{
    auto loop = pb::adopt(unix___FilePollThreadsAt(0));
    auto name = pb::adopt(pbStringCreateFromCstr("LEAD_NUDGE", -1));
    auto nudge = pb::adopt(pbProcessCreate(PB_PROCESS_PRIORITY_HIGH, [](pbObj *) {}, nullptr, name.get()));
    EXPECT_TRUE(pbtest::waitFor(
        [&] {
            if (!unix___FilePollThreadTryLead(loop.get(), PB_THREAD_PRIORITY_CRITICAL)) return true;
            unix___FilePollThreadLeadWake(loop.get());
            unix___FilePollThreadLead(loop.get());
            // A thread that found the lead taken sleeps until work comes: it gets some.
            pbProcessSchedule(nudge.get());
            return false;
        },
        "a process thread leading the loop"));
    pbProcessHalt(nudge.get());

    auto extra = pb::adopt(unix___FilePollThreadTryCreate(8, PB_THREAD_PRIORITY_NORMAL));
    ASSERT_TRUE(extra);
    EXPECT_FALSE(unix___FilePollThreadTryLead(extra.get(), PB_THREAD_PRIORITY_LOW));
    ASSERT_TRUE(unix___FilePollThreadTryLead(extra.get(), PB_THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(unix___FilePollThreadTryLead(extra.get(), PB_THREAD_PRIORITY_HIGH));

    // No leader waits yet: the loop thread, alone in the set, takes the wake.
    extraBatches = 0;
    unix___FilePollThreadSetTestHook(countExtraBatches);
    unix___FilePollThreadLeadWake(extra.get());
    EXPECT_TRUE(pbtest::waitFor([] { return extraBatches > 0; }, "the loop thread taking the wake"));
    unix___FilePollThreadSetTestHook(nullptr);
    std::atomic<bool> ended{false};
    std::thread leader([&] {
        unix___FilePollThreadLead(extra.get());
        ended = true;
    });
    const bool passedOn = pbtest::waitFor([&] { return ended.load(); }, "the lead ending on the wake passed on");
    EXPECT_TRUE(passedOn);
    if (!passedOn) {
        // The leader sleeps on where no wake reaches it; the test has failed already.
        leader.detach();
        return;
    }
    leader.join();

    ASSERT_TRUE(unix___FilePollThreadTryLead(extra.get(), PB_THREAD_PRIORITY_NORMAL));
    std::thread closed([&] { unix___FilePollThreadLead(extra.get()); });
    unix___FilePollThreadLeadClose(extra.get());
    closed.join();
    EXPECT_FALSE(unix___FilePollThreadTryLead(extra.get(), PB_THREAD_PRIORITY_NORMAL));
    unix___FilePollThreadJoin(extra.get());
}

TEST(UnixFilePollThreads, DescriptorsAreCloseOnExec)
{
    const std::set<int> before = openDescriptors();
    auto extra = pb::adopt(unix___FilePollThreadTryCreate(6, PB_THREAD_PRIORITY_NORMAL));
    ASSERT_TRUE(extra);
    int opened = 0;
    for (int fd : openDescriptors()) {
        if (before.count(fd)) continue;
        opened++;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    }
    EXPECT_EQ(opened, 4);  // the epoll instance, the pipe's two ends and the lead wake
    unix___FilePollThreadJoin(extra.get());
}

TEST(UnixFilePollThreadDeathTest, RequestsOnFreeSlotsAbort)
{
    pbtest::deathTestsInAFreshProgram();
    auto thread = pb::adopt(unix___FilePollThreadsAcquirePollThread());
    auto pair = unixtest::socketPair();
    const PB_INT slot = unix___FileSlot(unixtest::file(pair.a, UNIX_FILE_FLAG_POLL).get());
    close(pair.b);
    EXPECT_DEATH(unix___FilePollThreadPoll(thread.get(), slot, RD),
                 pbtest::abortReport("source/unix/file/unix_file_poll_thread",
                                     "UNIX_FILE_DESCRIPTOR_OK( slot.fd ) && slot.pollState"));
    EXPECT_DEATH(unix___FilePollThreadUnregister(thread.get(), 1 << 20),
                 pbtest::abortReport("source/unix/file/unix_file_poll_thread",
                                     "index >= 0 && index < thread->intSlotsLength"));
}

}  // namespace

}  // namespace unix_file_poll_test
