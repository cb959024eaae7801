/* The temporary address over a fake kernel (the table of its calls replaced): the requests'
   bytes against the rtnetlink structures Python packs, the states and their update signal, and
   each failure with its trace: socket steps, an unknown interface, a refusal, a kernel that
   never answers (the step fails after the answer bound, not never), a thread that cannot start. */
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tr/support/tr_recording_backend.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_items.h"
#include "pb/base/pb_signal.h"
#include "support/pb_test_support.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address_private.h"
#include "zna_admin/zna_admin_test_support.h"
#include "zna_admin_temporary_in_address_test_support.h"

namespace zna_admin_temporary_in_address_test {
namespace {

using znatest::str;

// How the fake kernel treats a request: ack answers with error 0, refuse answers with the refusal
// code, silent lets the poll report a timeout, and otherSender delivers datagrams that do not come
// from the kernel.
enum class Answer { ack, refuse, silent, otherSender };

/* What the fake kernel does and saw; its calls come from the objects' threads. */
struct Fake {
    // Guards the other members, since the test's thread arranges and reads them while the objects'
    // threads are inside the fake calls.
    std::mutex mutex;
    Answer answer = Answer::ack;
    // A negative errno, as netlink carries it; -EEXIST is the -17 in the expected trace.
    int refusal = -EEXIST;
    bool failSocket = false, failSpawn = false;
    socklen_t nameLength = sizeof(sockaddr_nl);
    std::vector<std::vector<uint8_t>> sent;
    std::vector<int> pollTimeouts;
    std::vector<int> openFds;
    uint32_t lastSeq = 0;
    // Set by a send and cleared when the kernel's own answer is received, so a poll without an
    // outstanding request reports a timeout.
    bool pendingReply = false;
    int foreignLeft = 0;  // datagrams of another sender still to come
    bool hold = false;    // the kernel's answer waits until the test lets it go
    std::condition_variable released;
};
// The call table holds plain functions without a context argument, so they reach the current
// test's state through this pointer. It must stay set until the last object's thread has returned.
Fake *fake;

int fakeSocket(int, int, int)
{
    std::lock_guard<std::mutex> lock(fake->mutex);
    if (fake->failSocket) {
        errno = EACCES;
        return -1;
    }
    // A real descriptor stands for the socket, so closing it works as usual and one that is not
    // closed remains in openFds for TearDown to find.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    fake->openFds.push_back(fd);
    return fd;
}

int fakeBind(int, const sockaddr *, socklen_t) { return 0; }

int fakeGetsockname(int, sockaddr *address, socklen_t *length)
{
    // The reported length is separate from the bytes written, so a case can claim 8 bytes and
    // reach the caller's length check while the address itself is well formed.
    std::lock_guard<std::mutex> lock(fake->mutex);
    sockaddr_nl nl;
    memset(&nl, 0, sizeof nl);
    nl.nl_family = AF_NETLINK;
    nl.nl_pid = 4242;
    memcpy(address, &nl, sizeof nl);
    *length = fake->nameLength;
    return 0;
}

ssize_t fakeSendmsg(int, const msghdr *message, int)
{
    std::lock_guard<std::mutex> lock(fake->mutex);
    const auto *p = (const uint8_t *)message->msg_iov[0].iov_base;
    fake->sent.emplace_back(p, p + message->msg_iov[0].iov_len);
    // The sequence number sits at offset 8 of the netlink header, after the length (4 bytes), type
    // (2) and flags (2). It is kept because the answer has to repeat it.
    memcpy(&fake->lastSeq, p + 8, 4);
    fake->pendingReply = true;
    return (ssize_t)message->msg_iov[0].iov_len;
}

int fakePoll(pollfd *, nfds_t, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(fake->mutex);
    // The wait gives up the mutex while it blocks, so the test can still read the sent requests
    // and lift the hold. Since the block is in the poll, a held request has already been recorded
    // as sent.
    fake->released.wait(lock, [] { return !fake->hold; });
    fake->pollTimeouts.push_back(timeoutMs);
    // Returns at once instead of sleeping for the timeout, so the cases without an answer take no
    // real time.
    if (fake->answer == Answer::silent || !fake->pendingReply) return 0;  // the bound passed
    // With foreignLeft at 3, three polls report a datagram and the fourth reports a timeout.
    if (fake->answer == Answer::otherSender && fake->foreignLeft == 0) return 0;
    return 1;
}

/* The acknowledgement of the last request: an NLMSG_ERROR of 36 bytes. */
ssize_t fakeRecvmsg(int, msghdr *message, int)
{
    std::lock_guard<std::mutex> lock(fake->mutex);
    // The 36 bytes are the 16-byte netlink header, the 4-byte error code and the 16-byte header of
    // the request being answered; that last part stays zero here.
    uint8_t reply[36] = {0};
    const uint32_t len = sizeof reply, pid = 4242;
    const uint16_t type = NLMSG_ERROR;
    const int32_t error = fake->answer == Answer::refuse ? fake->refusal : 0;
    memcpy(reply, &len, 4);
    memcpy(reply + 4, &type, 2);
    memcpy(reply + 8, &fake->lastSeq, 4);
    memcpy(reply + 12, &pid, 4);
    memcpy(reply + 16, &error, 4);
    memcpy(message->msg_iov[0].iov_base, reply, sizeof reply);
    sockaddr_nl from;
    memset(&from, 0, sizeof from);
    from.nl_family = AF_NETLINK;
    // Port 0 is the kernel. The foreign datagram is otherwise a well-formed acknowledgement with
    // the right sequence number, so only this sender address tells the two apart, and code that
    // ignored it would take the add as done.
    from.nl_pid = fake->answer == Answer::otherSender ? 99 : 0;
    memcpy(message->msg_name, &from, sizeof from);
    message->msg_namelen = sizeof from;
    message->msg_flags = 0;
    // A foreign datagram uses up its own count and leaves the kernel's answer outstanding.
    if (fake->answer == Answer::otherSender)
        fake->foreignLeft--;
    else
        fake->pendingReply = false;
    return sizeof reply;
}

int fakeClose(int fd)
{
    // Taking the number off the list and closing it happen under one lock, which fakeSocket also
    // takes, so a number that is reused at once by another object's thread cannot be struck off by
    // mistake.
    std::lock_guard<std::mutex> lock(fake->mutex);
    std::erase(fake->openFds, fd);
    return close(fd);
}

// Index 7 is the one the packed requests expect, and 0 is how if_nametoindex reports an unknown
// name.
unsigned fakeIfNametoindex(const char *name) { return std::string(name) == "eth0" ? 7 : 0; }

pbThread *fakeThreadTrySpawn(const char *name, PB_INT priority, pbThreadFunc func, pbObj *argument)
{
    {
        // The inner scope drops the lock before the real spawn, because the new thread soon needs
        // the same mutex in the fake calls.
        std::lock_guard<std::mutex> lock(fake->mutex);
        if (fake->failSpawn) return nullptr;
    }
    return znaAdmin___TemporaryInAddressKernelSystem()->threadTrySpawn(name, priority, func, argument);
}

// Puts the fake calls in place of the kernel's for one test. The test framework builds a new
// fixture for each test, so each starts with a fresh Fake.
class ZnaAdminTemporaryInAddressSeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = &fake_;
        // The initializer is positional, so the functions must keep the order of the table's
        // members.
        const znaAdmin___TemporaryInAddressKernel kernel = {fakeSocket,  fakeBind,  fakeGetsockname,
                                                            fakeSendmsg, fakeRecvmsg, fakePoll,
                                                            fakeClose,   fakeIfNametoindex, fakeThreadTrySpawn};
        znaAdmin___TemporaryInAddressSetKernel(&kernel);
    }
    void TearDown() override
    {
        znaAdmin___TemporaryInAddressSetKernel(nullptr);
        // Every object's thread has returned once no implementation is alive.
        EXPECT_TRUE(pbtest::waitFor([] { return pbSortObjects(znaAdmin___TemporaryInAddressImpSort()) == 0; },
                                    "the implementations gone"));
        // Only after the wait is the descriptor list final: an empty one means that each
        // descriptor fakeSocket handed out was closed again. The pointer is cleared last, since a
        // thread still running would dereference it.
        std::lock_guard<std::mutex> lock(fake_.mutex);
        EXPECT_TRUE(fake_.openFds.empty());
        fake = nullptr;
    }
    // Returns a copy made under the lock, so a caller can look through the requests while an
    // object's thread adds another.
    std::vector<std::vector<uint8_t>> sent()
    {
        std::lock_guard<std::mutex> lock(fake_.mutex);
        return fake_.sent;
    }
    static pb::Ref<znaAdminTemporaryInAddress> create(const char *interfaceName, const char *text, PB_INT bits)
    {
        auto address = pb::adopt(inAddressTryCreateFromString(str(text).get()));
        auto options =
            pb::adopt(znaAdminTemporaryInAddressOptionsCreate(str(interfaceName).get(), address.get(), bits));
        return pb::adopt(znaAdminTemporaryInAddressCreate(options.get(), nullptr));
    }
    Fake fake_;
};

std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

/* The request as Python packs the table's structures (nlmsghdr, ifaddrmsg, IFA_LOCAL, IFA_ADDRESS). */
std::string packed(int length, int type, int flags, uint32_t seq, bool v6, int prefix, const char *address)
{
    const std::string family = v6 ? "socket.AF_INET6" : "socket.AF_INET";
    // An attribute's length includes its own 4-byte header: 4 + 16 for an IPv6 address and 4 + 4
    // for an IPv4 one. The whole request is then 16 + 8 + 2 * 8 = 40 bytes for IPv4 and 16 + 8 + 2
    // * 20 = 64 for IPv6, the lengths the cases give.
    const int attribute = v6 ? 20 : 8;
    char program[1024];
    // The '=' formats pack in the machine's byte order without padding, as netlink expects. The
    // trailing 7 of the address message is the index fakeIfNametoindex gives for eth0, and
    // attribute 2 (IFA_LOCAL) comes before attribute 1 (IFA_ADDRESS).
    snprintf(program, sizeof program,
             "import socket, struct, sys\n"
             "a = socket.inet_pton(%s, '%s')\n"
             "r = struct.pack('=IHHII', %d, %d, %d, %u, 0) + struct.pack('=BBBBI', %s, %d, 0, 0, 7)\n"
             "r += struct.pack('=HH', %d, 2) + a + struct.pack('=HH', %d, 1) + a\n"
             "sys.stdout.write(r.hex())\n",
             family.c_str(), address, length, type, flags, seq, family.c_str(), prefix, attribute, attribute);
    std::string out;
    bool ok = false;
    EXPECT_TRUE(pbtest::runPython(program, &out, &ok) && ok) << out;
    return out;
}

TEST_F(ZnaAdminTemporaryInAddressSeamTest, AddAndRemoveSendTheTableRequests)
{
    struct Case {
        const char *address;
        PB_INT bits;
        bool v6;
        int length;
    } cases[] = {
        {"192.0.2.10", 24, false, 40},
        {"2001:db8::10", 64, true, 64},
        {"2001:db8::10", 128, true, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address + std::string("/") + std::to_string(c.bits));
        {
            // The requests pile up over the cases, so without this the wait for exactly two would
            // fail from the second case on.
            std::lock_guard<std::mutex> lock(fake_.mutex);
            fake_.sent.clear();
        }
        auto object = create("eth0", c.address, c.bits);
        ASSERT_TRUE(znatest::waitForUpOrEnd(object.get()));
        EXPECT_FALSE(znaAdminTemporaryInAddressError(object.get()));
        auto status = pb::adopt(znaAdminTemporaryInAddressCsStatus(object.get()));
        EXPECT_NE(pbtest::storeText(pb::adopt(csStatusItemsStore(pb::adopt(csStatusItems(status.get())).get())).get())
                      .find("true"),
                  std::string::npos);
        // Dropping the last reference is what triggers the removal. The object's own thread sends
        // it, so the test has to wait for the second request instead of reading it right away.
        object = nullptr;
        ASSERT_TRUE(pbtest::waitFor([&] { return sent().size() == 2; }, "the removal"));
        const auto requests = sent();
        // The first sequence number is not fixed, so it is read from the add; the removal must
        // then carry the next one.
        uint32_t seq = 0;
        memcpy(&seq, requests[0].data() + 8, 4);
        // 0x605 is NLM_F_REQUEST (0x1), NLM_F_ACK (0x4), NLM_F_EXCL (0x200) and NLM_F_CREATE
        // (0x400), so the kernel refuses an address that exists instead of replacing it. The
        // removal needs only request and acknowledgement, 0x005.
        EXPECT_EQ(hex(requests[0]), packed(c.length, RTM_NEWADDR, 0x605, seq, c.v6, (int)c.bits, c.address));
        EXPECT_EQ(hex(requests[1]), packed(c.length, RTM_DELADDR, 0x005, seq + 1, c.v6, (int)c.bits, c.address));
    }
}

/* Each failure leaves the object failed (error and end, never up) with its trace text; a
   failure before the add sends nothing. */
TEST_F(ZnaAdminTemporaryInAddressSeamTest, FailuresLeaveTheObjectFailed)
{
    // The arrange member is a plain function pointer, so its lambdas cannot capture and get the
    // Fake as an argument. The requests member counts all that was sent: the refused and
    // unanswered cases expect 1, which also shows that a failed add is not followed by a removal.
    struct Case {
        const char *what;
        void (*arrange)(Fake &);
        const char *interfaceName;
        std::string trace;
        size_t requests;
        std::string stderrText;
    } cases[] = {
        {"socket", [](Fake &f) { f.failSocket = true; }, "eth0",
         "[znaAdmin___TemporaryInAddressImpOpenNetlink()] creating socket failed: 13", 0, ""},
        {"address length", [](Fake &f) { f.nameLength = 8; }, "eth0",
         "[znaAdmin___TemporaryInAddressImpOpenNetlink()] wrong address length: 8", 0, ""},
        {"unknown interface", [](Fake &) {}, "nope0",
         "[znaAdmin___TemporaryInAddressImpAddAddress()] if_nametoindex failed for: nope0", 0, ""},
        {"refused", [](Fake &f) { f.answer = Answer::refuse; }, "eth0",
         "[znaAdmin___TemporaryInAddressImpAddAddress()] znaAdmin___TemporaryInAddressTalk failed: -17", 1,
         "RTNETLINK answers: File exists\n"},
        {"never answers", [](Fake &f) { f.answer = Answer::silent; }, "eth0",
         "[znaAdmin___TemporaryInAddressImpAddAddress()] znaAdmin___TemporaryInAddressTalk failed: " +
             std::to_string(ETIMEDOUT),
         1, ""},
        {"only others answer",
         [](Fake &f) {
             f.answer = Answer::otherSender;
             f.foreignLeft = 3;
         },
         "eth0",
         "[znaAdmin___TemporaryInAddressImpAddAddress()] znaAdmin___TemporaryInAddressTalk failed: " +
             std::to_string(ETIMEDOUT),
         1, ""},
        {"thread", [](Fake &f) { f.failSpawn = true; }, "eth0",
         "[znaAdmin___TemporaryInAddressImpCreate()] pbThreadTrySpawnCstr failed", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Each case starts from a kernel that acknowledges, then arranges its one deviation,
            // all under the lock. The count of foreign datagrams needs no reset, as it is read
            // only in the case that sets it.
            std::lock_guard<std::mutex> lock(fake_.mutex);
            fake_.answer = Answer::ack;
            fake_.failSocket = fake_.failSpawn = false;
            fake_.nameLength = sizeof(sockaddr_nl);
            fake_.sent.clear();
            fake_.pollTimeouts.clear();
            c.arrange(fake_);
        }
        // Both recorders must be in place before the object is created, because its thread may
        // trace or print at once.
        trtest::RecordingBackend backend;
        znatest::StderrCapture capture;
        auto object = create(c.interfaceName, "192.0.2.10", 24);
        ASSERT_TRUE(znatest::waitForEnd(object.get()));
        EXPECT_TRUE(znaAdminTemporaryInAddressError(object.get()));
        EXPECT_FALSE(znaAdminTemporaryInAddressUp(object.get()));
        EXPECT_EQ(trtest::matching(backend.lines(), c.trace).size(), 1u) << ::testing::PrintToString(backend.lines());
        EXPECT_EQ(sent().size(), c.requests);
        EXPECT_EQ(capture.text(), c.stderrText);
        // Declared after the object, so it is destroyed first: the mutex is free again before the
        // object's reference is dropped, and a thread still finishing can enter the fake calls.
        std::lock_guard<std::mutex> lock(fake_.mutex);
        // No receive waits past the bound from the send on.
        for (int timeout : fake_.pollTimeouts) {
            // A negative timeout would make a real poll wait without limit, so each one must be
            // positive as well as within the bound.
            EXPECT_GT(timeout, 0);
            EXPECT_LE(timeout, ZNA_ADMIN___TEMPORARY_IN_ADDRESS_ANSWER_MS);
        }
    }
}

// Adds a switch that stops the objects' threads in the poll, which gives a test a stable moment
// between the sent add and its answer.
class ZnaAdminTemporaryInAddressHeldTest : public ZnaAdminTemporaryInAddressSeamTest {
protected:
    void hold(bool held)
    {
        std::lock_guard<std::mutex> lock(fake_.mutex);
        fake_.hold = held;
        fake_.released.notify_all();
    }
    void TearDown() override
    {
        // The hold must be lifted before the base class waits for the threads. A failed assertion
        // can leave a test early with the hold still on, and a thread stuck in the poll would
        // never return.
        hold(false);
        ZnaAdminTemporaryInAddressSeamTest::TearDown();
    }
};

/* A signalable fires once, at the next change: one registered while the add waits for the
   kernel sees "up"; one registered then stays quiet while nothing changes. */
TEST_F(ZnaAdminTemporaryInAddressHeldTest, UpdateFiresAtTheNextChange)
{
    // Held before the object exists; otherwise the add could complete before the first signalable
    // is registered, and the change it waits for would already be past.
    hold(true);
    auto object = create("eth0", "192.0.2.10", 24);
    auto first = pb::adopt(pbSignalCreate());
    auto firstTarget = pb::adopt(pbSignalableCreateWithSignal(first.get()));  // registrations do not hold it
    znaAdminTemporaryInAddressUpdateAddSignalable(object.get(), firstTarget.get());
    EXPECT_FALSE(pbSignalAsserted(first.get()));
    EXPECT_FALSE(znaAdminTemporaryInAddressUp(object.get()));
    EXPECT_FALSE(znaAdminTemporaryInAddressEnd(object.get()));
    hold(false);
    ASSERT_TRUE(pbSignalWaitTimed(first.get(), pbtest::waitBoundMs));
    EXPECT_TRUE(znaAdminTemporaryInAddressUp(object.get()));
    auto second = pb::adopt(pbSignalCreate());
    auto secondTarget = pb::adopt(pbSignalableCreateWithSignal(second.get()));
    // The object is already up and no change follows, so this registration must not report the
    // earlier one.
    znaAdminTemporaryInAddressUpdateAddSignalable(object.get(), secondTarget.get());
    EXPECT_FALSE(pbSignalAsserted(second.get()));
    auto options = pb::adopt(znaAdminTemporaryInAddressGetOptions(object.get()));
    EXPECT_EQ(znaAdminTemporaryInAddressOptionsMatchingBits(options.get()), 24);
}

/* Released while the add is in flight: the thread removes the address the kernel has just
   added. */
TEST_F(ZnaAdminTemporaryInAddressHeldTest, ReleaseDuringTheAddRemovesIt)
{
    hold(true);
    auto object = create("eth0", "192.0.2.10", 24);
    // Waiting for the recorded add fixes the order: the request is out and the thread cannot get
    // past the poll, so the release below falls between the send and its answer.
    ASSERT_TRUE(pbtest::waitFor([&] { return sent().size() == 1; }, "the add sent"));
    EXPECT_FALSE(znaAdminTemporaryInAddressUp(object.get()));
    object = nullptr;
    // The acknowledgement now reaches a thread whose object has been released. It has to notice
    // that after the successful add and send the removal itself.
    hold(false);
    ASSERT_TRUE(pbtest::waitFor([&] { return sent().size() == 2; }, "the removal"));
    // The message type starts at offset 4 of the header. RTM_DELADDR is 21 and fits in one byte,
    // which is the first one on a little-endian machine.
    EXPECT_EQ(sent()[1][4], RTM_DELADDR);
}

}  // namespace
}  // namespace zna_admin_temporary_in_address_test
