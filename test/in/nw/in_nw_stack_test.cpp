/* NW stack options, the rtnetlink request and reply walk, and the interface changes and the stack
   through the fake kernel table: nothing here reaches a real interface (the change calls of the
   table are stubs; a call a table leaves null fails). */
#include <gtest/gtest.h>

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cs/object/cs_object_record.h"
#include "in/nw/in_nw_interface_private.h"
#include "in/nw/in_nw_interface_status.h"
#include "in/nw/in_nw_rtnetlink.h"
#include "in/nw/in_nw_stack.h"
#include "in_nw_test_support.h"
#include "../in_test_support.h"
#include "../../tr/support/tr_recording_backend.h"
#include "support/pb_test_support.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"

namespace in_nw_stack_test {

namespace {

using intest::str;
using intest::nw::Changes;
using intest::nw::changes;
using intest::nw::netlinkMessage;

/* The store's members in its own (key) order. */
std::string storeText(inNwOptions *opt)
{
    // adopt takes over the reference inNwOptionsStore returns. Every member becomes "key=value;",
    // so one string comparison also catches a key too many or too few.
    auto store = pb::adopt(inNwOptionsStore(opt));
    std::string out;
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++)
        out += pbtest::textOf(pbStoreAddressAt(store.get(), i)) + "=" + pbtest::textOf(pbStoreValueAt(store.get(), i)) +
               ";";
    return out;
}

// The texts "true" and "false" become boolean members and all others string members, so a case
// cannot put the word "true" into a store as a string.
pb::Ref<pbStore> storeOf(const std::vector<std::pair<const char *, const char *>> &pairs)
{
    auto store = pb::adopt(pbStoreCreate());
    for (const auto &[key, value] : pairs) {
        if (!strcmp(value, "true") || !strcmp(value, "false"))
            pbStoreSetValueBoolCstr(store.ptr(), key, -1, !strcmp(value, "true"));
        else
            pbStoreSetValueCstr(store.ptr(), key, -1, str(value).get());
    }
    return store;
}

// A value that cannot be used is dropped without failing the restore: with address "x" and network
// "y" the result still stores as "status=false;". That member appears in every expected text, even
// for an empty store, while the others appear only when set.
TEST(InNwOptionsTest, RestoreTakesEachKeyOnItsOwn)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> store;
        const char *stored;
    } cases[] = {
        {"empty", {}, "status=false;"},
        {"all",
         {{"interfaceIdentifier", "eth0"},
          {"csConditionName", "cond1"},
          {"status", "true"},
          {"layer3UnicastAddress", "192.0.2.5"},
          {"layer3Network", "192.0.2.0/24"}},
         "csConditionName=cond1;interfaceIdentifier=eth0;layer3Network=192.0.2.0/24;"
         "layer3UnicastAddress=192.0.2.5;status=true;"},
        {"multicast address dropped", {{"layer3UnicastAddress", "224.0.0.1"}}, "status=false;"},
        {"unparsable address and network", {{"layer3UnicastAddress", "x"}, {"layer3Network", "y"}}, "status=false;"},
        {"bad condition name ignored", {{"csConditionName", "a b"}}, "status=false;"},
        // Not related here: the pass refuses the pair.
        {"network without the address",
         {{"layer3UnicastAddress", "192.0.2.5"}, {"layer3Network", "198.51.100.0/24"}},
         "layer3Network=198.51.100.0/24;layer3UnicastAddress=192.0.2.5;status=false;"},
        {"v6", {{"layer3UnicastAddress", "2001:db8::5"}, {"layer3Network", "2001:db8::/64"}},
         "layer3Network=2001:DB8::/64;layer3UnicastAddress=2001:DB8::5;status=false;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto opt = pb::adopt(inNwOptionsRestore(storeOf(c.store).get()));
        EXPECT_EQ(storeText(opt.get()), c.stored);
        // Storing and restoring once more must give equal options. This covers texts that change
        // on the way, such as 2001:db8::5, which is stored as 2001:DB8::5 and has to parse back to
        // the same address.
        auto again = pb::adopt(inNwOptionsRestore(pb::adopt(inNwOptionsStore(opt.get())).get()));
        EXPECT_TRUE(inNwOptionsEquals(opt.get(), again.get()));
    }
}

// The setters take the address of the handle (ptr()), not the object, because a setter may have to
// put a new object into the handle.
TEST(InNwOptionsTest, CopyOnWriteAndCompareInFieldOrder)
{
    auto a = pb::adopt(inNwOptionsCreate());
    // The second reference makes the object shared. The setter below must therefore copy it: a
    // change in place would leave both handles equal and show the new status through this one as
    // well.
    auto shared = pb::retain(a.get());
    inNwOptionsSetStatus(a.ptr(), PB_TRUE);
    EXPECT_NE(a.get(), shared.get());
    EXPECT_FALSE(inNwOptionsStatus(shared.get()));
    // Absent before present; the condition name alone makes options differ.
    auto b = pb::adopt(inNwOptionsCreateFrom(a.get()));
    EXPECT_EQ(inNwOptionsCompare(a.get(), b.get()), 0);
    inNwOptionsSetCsConditionName(b.ptr(), str("c").get());
    // Only b has a condition name here, and absent sorts before present, so a is the smaller. Two
    // lines on, a gets an identifier that b lacks, and this outweighs the condition name and turns
    // the result around.
    EXPECT_LT(inNwOptionsCompare(a.get(), b.get()), 0);
    inNwOptionsSetInterfaceIdentifier(a.ptr(), str("eth0").get());
    EXPECT_GT(inNwOptionsCompare(a.get(), b.get()), 0);  // the identifier comes first
    inNwOptionsDelInterfaceIdentifier(a.ptr());
    inNwOptionsDelCsConditionName(b.ptr());
    EXPECT_EQ(inNwOptionsCompare(a.get(), b.get()), 0);
}

// Two lower-case digits a byte, the same form as Python's hex(), so the two texts can be compared
// directly. The third char of the buffer holds the terminating null.
std::string hex(const uint8_t *b, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", b[i]);
        out += two;
    }
    return out;
}

/* The bytes Python's struct packs for the table of the request, in host order. */
std::string pythonRequest(const char *packArgs)
{
    // The argument lands inside a double-quoted shell word, so it may hold single quotes but no
    // double quotes. The parentheses make hex() cover the whole concatenation and not just its
    // last term.
    const std::string command = std::string("python3 -c \"import struct,socket,sys; sys.stdout.write((") + packArgs +
                                ").hex())\"";
    FILE *pipe = popen(command.c_str(), "r");
    // An empty text never equals a built request, so without a working python3 the comparison
    // fails instead of passing unnoticed.
    if (!pipe) return "";
    // The longest request compared is 64 bytes, which makes 128 digits; the text is cut at 511.
    char buf[512] = {0};
    const size_t n = fread(buf, 1, sizeof buf - 1, pipe);
    pclose(pipe);
    return std::string(buf, n);
}

// The sizes follow from the layout: 16 bytes of netlink header, 8 of address header, then two
// attributes, each with a 4-byte header before the address. IPv4 gives 16 + 8 + 2 * (4 + 4) = 40
// and IPv6 gives 16 + 8 + 2 * (4 + 16) = 64. The "=" in the pack formats means host byte order
// without padding.
TEST(InNwRtnetlinkTest, RequestsEqualTheTableBytes)
{
    uint8_t buf[IN___NW_RTNETLINK_REQUEST_MAX];
    const uint8_t v4[4] = {192, 0, 2, 5};
    size_t n = in___NwRtnetlinkBuildAddressRequest(buf, RTM_NEWADDR, 0x0505, 7, AF_INET, 24, 3, v4, 4);
    ASSERT_EQ(n, 40u);
    EXPECT_EQ(hex(buf, n), pythonRequest("struct.pack('=IHHIIBBBBIHH', 40, 20, 0x0505, 7, 0, 2, 24, 0, 0, 3, 8, 2)"
                                         "+socket.inet_pton(socket.AF_INET,'192.0.2.5')"
                                         "+struct.pack('=HH', 8, 1)+socket.inet_pton(socket.AF_INET,'192.0.2.5')"));
    // The initializer leaves the other twelve bytes zero, so setting the last one gives
    // 2001:db8::5.
    uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8};
    v6[15] = 5;
    n = in___NwRtnetlinkBuildAddressRequest(buf, RTM_DELADDR, 0x0005, 9, AF_INET6, 64, 4, v6, 16);
    ASSERT_EQ(n, 64u);
    EXPECT_EQ(hex(buf, n), pythonRequest("struct.pack('=IHHIIBBBBIHH', 64, 21, 5, 9, 0, 10, 64, 0, 0, 4, 20, 2)"
                                         "+socket.inet_pton(socket.AF_INET6,'2001:db8::5')"
                                         "+struct.pack('=HH', 20, 1)+socket.inet_pton(socket.AF_INET6,'2001:db8::5')"));
    // An attribute that does not fit the buffer.
    static const uint8_t big[300] = {0};
    // The builder reports this with length 0, not with a shortened request.
    EXPECT_EQ(in___NwRtnetlinkBuildAddressRequest(buf, RTM_NEWADDR, 5, 1, AF_INET, 0, 1, big, sizeof big), 0u);
}

// Puts several messages into one buffer, as one received datagram can carry them. The lengths
// joined here, 20 and 36, are multiples of 4, so the next message starts where netlink alignment
// expects it and no padding is needed.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A full acknowledgement is 36 bytes: the 16-byte header, the 4-byte error and the 16-byte header
// of the request it answers. The walk must skip messages of another type or sequence, and must
// stop without a verdict where the length field and the bytes present do not fit together. A
// length of 0 would otherwise never move it forward.
TEST(InNwRtnetlinkTest, OnlyOurAcknowledgementDecides)
{
    // In the table, the fourth argument of netlinkMessage is the port id in the header. It differs
    // between the cases that give a verdict, so the walk does not decide by it.
    const uint32_t seq = 42;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        in___NwRtnetlinkVerdict verdict;
        int error;
    } cases[] = {
        {"ack", netlinkMessage(36, NLMSG_ERROR, seq, 1234, 0, 36), IN___NW_RTNETLINK_ACK, 0},
        {"refused", netlinkMessage(36, NLMSG_ERROR, seq, 1234, -EADDRNOTAVAIL, 36), IN___NW_RTNETLINK_ERROR, EADDRNOTAVAIL},
        {"other sequence", netlinkMessage(36, NLMSG_ERROR, seq + 1, 0, -1, 36), IN___NW_RTNETLINK_NONE, 0},
        {"other type first", netlinkMessage(20, NLMSG_DONE, seq, 0, 0, 20) + netlinkMessage(36, NLMSG_ERROR, seq, 0, 0, 36),
         IN___NW_RTNETLINK_ACK, 0},
        {"other sequence first",
         netlinkMessage(36, NLMSG_ERROR, 7, 0, -1, 36) + netlinkMessage(36, NLMSG_ERROR, seq, 0, -EPERM, 36),
         IN___NW_RTNETLINK_ERROR, EPERM},
        {"truncated", netlinkMessage(36, NLMSG_ERROR, seq, 0, 0, 30), IN___NW_RTNETLINK_NONE, 0},
        {"length 0", netlinkMessage(0, NLMSG_ERROR, seq, 0, 0, 36), IN___NW_RTNETLINK_NONE, 0},
        {"header only", netlinkMessage(16, NLMSG_ERROR, seq, 0, 0, 16), IN___NW_RTNETLINK_NONE, 0},
        {"short tail", netlinkMessage(36, NLMSG_ERROR, seq, 0, 0, 15), IN___NW_RTNETLINK_NONE, 0},
        {"error INT32_MIN", netlinkMessage(36, NLMSG_ERROR, seq, 0, INT32_MIN, 36), IN___NW_RTNETLINK_ERROR, INT32_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no case expects, so the comparison also proves that the walk writes
        // the error when its verdict is NONE. Errors come out positive: -EPERM in the message
        // gives EPERM. INT32_MIN has no positive counterpart in 32 bits, so INT32_MAX is expected
        // for it.
        int error = -1;
        EXPECT_EQ(in___NwRtnetlinkWalkReply(c.bytes.data(), c.bytes.size(), seq, &error), c.verdict);
        EXPECT_EQ(error, c.error);
    }
}

// Adds fake change calls to the fake kernel of SeamTest. Changes::install copies the table in
// force, so the base must set up first and go last.
class InNwChangeSeamTest : public intest::nw::SeamTest {
protected:
    void SetUp() override
    {
        intest::nw::SeamTest::SetUp();
        changes().install();
    }
    void TearDown() override
    {
        // Before the base: it drops the fake kernel and waits for the host's interfaces.
        // Uninstalling after that would put the fake table back in force.
        changes().uninstall();
        intest::nw::SeamTest::TearDown();
    }
    // The fake recvmsg reads this under the same mutex, so the answer can be switched between two
    // changes.
    void reply(Changes::Reply r)
    {
        std::lock_guard<std::mutex> lock(changes().mutex);
        changes().reply = r;
    }
    static intest::nw::FakeInterface eth0(bool up, std::vector<std::pair<std::string, std::string>> addresses = {})
    {
        intest::nw::FakeInterface fi;
        fi.name = "eth0";
        fi.up = up;
        fi.addresses = std::move(addresses);
        return fi;
    }
};

// Only an acknowledgement with error 0 from the kernel itself may count as success. In the last
// case the message is a perfect acknowledgement with the right sequence number, and just the
// sender's port id is wrong.
TEST_F(InNwChangeSeamTest, AddressChangesFollowTheAcknowledgement)
{
    use({eth0(true, {{"192.0.2.9", "255.255.255.0"}, {"2001:db8::9", "ffff:ffff:ffff:ffff::"}})});
    auto nwi = intest::nw::lookup("eth0");
    auto v4 = intest::address("192.0.2.5");
    auto net = pb::adopt(inNetworkTryCreateFromString(str("192.0.2.0/24").get()));
    struct Case {
        const char *name;
        Changes::Reply reply;
        bool ok;
    } cases[] = {
        {"ack", Changes::kAck, true},
        {"refused", Changes::kRefused, false},
        {"never answers", Changes::kSilent, false},
        {"only others answer", Changes::kOtherSender, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.reply);
        EXPECT_EQ((bool)in___NwInterfaceTrySetLayer3UnicastAddress(nwi.get(), v4.get(), net.get()), c.ok);
    }
    // Taken after the last change: the fake calls lock this mutex themselves, so a change made
    // while it is held would wait for it.
    std::lock_guard<std::mutex> lock(changes().mutex);
    // The ARP frames go out for the acknowledged add only; every socket is close-on-exec.
    EXPECT_EQ(changes().arpSends, 3);
    for (int type : changes().socketTypes) EXPECT_TRUE(type & SOCK_CLOEXEC) << type;
    EXPECT_EQ(changes().socketTypes.size(), 5u);  // four netlink, one packet
    const std::vector<uint8_t> &first = changes().sent.front();
    ASSERT_EQ(first.size(), 40u);
    // The sequence number is chosen by the code under test. It is read back from offset 8 of the
    // header and put into the expected request, so the comparison covers all the other bytes. The
    // 24 comes from the network's prefix and the 7 from changeIfNametoindex.
    uint32_t seq = 0;
    memcpy(&seq, first.data() + 8, 4);
    EXPECT_NE(seq, 0u);
    uint8_t golden[IN___NW_RTNETLINK_REQUEST_MAX];
    const uint8_t bytes[4] = {192, 0, 2, 5};
    in___NwRtnetlinkBuildAddressRequest(golden, RTM_NEWADDR, 0x0505, seq, AF_INET, 24, 7, bytes, 4);
    EXPECT_EQ(hex(first.data(), 40), hex(golden, 40));
}

/* A change made here is polled at once with a fresh kernel list, not the one the pass shared,
   well before the next pass (5000 ms). */
TEST_F(InNwChangeSeamTest, AnAddedAddressShowsAtOnce)
{
    // Waits until the monitor shows eth0 with its first address only, so the second one cannot
    // have been seen before the change.
    use({eth0(true, {{"192.0.2.9", "255.255.255.0"}})});
    auto nwi = intest::nw::lookup("eth0");
    // The fake kernel takes the address as the acknowledged request would have it.
    kernel_->set({eth0(true, {{"192.0.2.9", "255.255.255.0"}, {"192.0.2.5", "255.255.255.0"}})});
    auto v4 = intest::address("192.0.2.5");
    auto net = pb::adopt(inNetworkTryCreateFromString(str("192.0.2.0/24").get()));
    ASSERT_TRUE(in___NwInterfaceTrySetLayer3UnicastAddress(nwi.get(), v4.get(), net.get()));
    // Unlike pass(), this wait does not advance the debug clock, so the regular 5000 ms pass is
    // not brought forward and the address has to come from the poll that the change itself starts.
    EXPECT_TRUE(pbtest::waitFor(
        [&] {
            auto state = pb::adopt(inNwInterfaceGetState(nwi.get()));
            return inNwInterfaceStateLayer3HasUnicastAddress(state.get(), v4.get()) != 0;
        },
        "the address in the interface's state"));
}

TEST_F(InNwChangeSeamTest, DeletionUsesThePolledPrefixLength)
{
    use({eth0(true, {{"2001:db8::5", "ffff:ffff:ffff:ffff::"}, {"192.0.2.5", "255.255.255.0"}})});
    auto nwi = intest::nw::lookup("eth0");
    struct Case {
        const char *address;
        uint8_t prefix;
        size_t requests;
    } cases[] = {
        {"2001:db8::5", 64, 1},
        {"192.0.2.5", 24, 1},
        {"192.0.2.77", 0, 0},  // not on the interface: success without a request
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        {
            std::lock_guard<std::mutex> lock(changes().mutex);
            // Cleared for each case, so the count and sent[0] below belong to this deletion alone.
            changes().sent.clear();
        }
        EXPECT_TRUE(in___NwInterfaceTryDelLayer3UnicastAddress(nwi.get(), intest::address(c.address).get()));
        std::lock_guard<std::mutex> lock(changes().mutex);
        ASSERT_EQ(changes().sent.size(), c.requests);
        if (c.requests) {
            // Byte 4 is the low byte of the message type on a little-endian host. Byte 17 is the
            // second byte of the address header that follows the 16-byte netlink header, which is
            // the prefix length.
            EXPECT_EQ(changes().sent[0][4], RTM_DELADDR);
            EXPECT_EQ(changes().sent[0][17], c.prefix);
        }
    }
}

/* The fake kernel refuses SIOCSIFFLAGS: a status the interface already has succeeds without it. */
TEST_F(InNwChangeSeamTest, StatusAndMissingControlSocket)
{
    use({eth0(true)});
    auto nwi = intest::nw::lookup("eth0");
    EXPECT_TRUE(in___NwInterfaceTrySetStatus(nwi.get(), IN_NW_INTERFACE_STATUS_UP));
    // FakeKernel::ioctl has no case for setting flags, so the request ends in ENODEV.
    EXPECT_FALSE(in___NwInterfaceTrySetStatus(nwi.get(), IN_NW_INTERFACE_STATUS_DOWN));

    // An interface made while sockets fail has no control socket: every change fails.
    kernel_->setSocketFails(true);
    // The old eth0 has to end first. Otherwise the monitor would keep the interface made above,
    // which already has its control socket.
    use({});
    use({eth0(true, {{"192.0.2.5", "255.255.255.0"}})});  // shown, so the deletion needs the kernel
    // Sockets work again from here on, so the failures below come from what the interface lacks
    // and not from a failing socket call.
    kernel_->setSocketFails(false);
    auto bare = intest::nw::lookup("eth0");
    auto address = intest::address("192.0.2.5");
    EXPECT_FALSE(in___NwInterfaceTrySetStatus(bare.get(), IN_NW_INTERFACE_STATUS_UP));
    EXPECT_FALSE(in___NwInterfaceTrySetLayer3UnicastAddress(bare.get(), address.get(), nullptr));
    EXPECT_FALSE(in___NwInterfaceTryDelLayer3UnicastAddress(bare.get(), address.get()));
    std::lock_guard<std::mutex> lock(changes().mutex);
    // The address changes gave up before sending anything, not because of an answer.
    EXPECT_TRUE(changes().sent.empty());
}

/* Without an interface identifier a stack binds nothing and asks the kernel about no interface. */
TEST_F(InNwChangeSeamTest, NoIdentifierTouchesNothing)
{
    // The interface is down while the options ask for up and for an address, so a stack that
    // picked eth0 by itself would have something to change.
    use({eth0(false)});
    auto opt = pb::adopt(inNwOptionsCreate());
    inNwOptionsSetStatus(opt.ptr(), PB_TRUE);
    inNwOptionsSetLayer3UnicastAddress(opt.ptr(), intest::address("192.0.2.5").get());
    auto stack = pb::adopt(inNwStackCreate(opt.get(), nullptr));
    EXPECT_FALSE(inNwStackStateHasInterface(pb::adopt(inNwStackGetState(stack.get())).get()));
    std::lock_guard<std::mutex> lock(changes().mutex);
    EXPECT_TRUE(changes().sent.empty());
    // changeSocket leaves AF_INET sockets out of this list, so it stays empty as long as no socket
    // of another family is opened.
    EXPECT_TRUE(changes().socketTypes.empty());
}

/* SIOCSIFFLAGS fails on the fake kernel: the retry delays double from 100 ms up to 300000 ms. */
TEST_F(InNwChangeSeamTest, RetrySeries)
{
    use({eth0(false)});
    // Made before the stack, so the lines of its very first attempt are recorded, and destroyed
    // after it.
    trtest::RecordingBackend rec(0);
    auto opt = pb::adopt(inNwOptionsCreate());
    inNwOptionsSetInterfaceIdentifier(opt.ptr(), str("eth0").get());
    inNwOptionsSetStatus(opt.ptr(), PB_TRUE);
    auto stack = pb::adopt(inNwStackCreate(opt.get(), nullptr));
    // Doubling 204800 would give 409600, which the limit turns into 300000. The second 300000
    // shows that the delay stays there and does not start over.
    const std::vector<PB_INT> series = {100,   200,   400,    800,    1600,   3200,   6400,
                                        12800, 25600, 51200, 102400, 204800, 300000, 300000};
    // The opening parenthesis is part of the text searched for: without it, "800 ms)" would also
    // be found in the lines for 12800 and 204800.
    auto started = [&](PB_INT ms) {
        const std::string text = "starting timer (" + std::to_string(ms) + " ms)";
        int n = 0;
        for (const std::string &line : rec.lines())
            if (line.find(text) != std::string::npos) n++;
        return n;
    };
    for (size_t i = 0; i < series.size(); i++) {
        SCOPED_TRACE(series[i]);
        // The recorded lines are never cleared, so the second 300000 must wait for two matching
        // lines; with one it would be satisfied by the timer before it.
        const int before = (i && series[i] == series[i - 1]) ? 1 : 0;
        // The timer must be running before the clock moves. Advanced too early, the clock would
        // pass by before the timer exists, and its whole delay would still lie ahead.
        ASSERT_TRUE(intest::nw::waitFor([&] { return started(series[i]) == before + 1; }));
        // Only the debug clock moves. The fourteen steps add up to 1009500 ms, nearly 17 minutes
        // that the test does not spend.
        pb___TimestampDbgAdvance(series[i]);
    }
    // The timer lines alone do not say what failed; this ties the retries to the refused status
    // change.
    bool traced = false;
    for (const std::string &line : rec.lines())
        if (line.find("[in___NwStackImpTryApply()] in___NwInterfaceTrySetStatus(): false") != std::string::npos)
            traced = true;
    EXPECT_TRUE(traced);
}

}  // namespace

}  // namespace in_nw_stack_test
