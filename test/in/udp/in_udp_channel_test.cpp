/* UDP channels on the host's loopback against the Python peer: datagrams both ways on 127.0.0.1
   and ::1 (empty ones too), the receive maxima and send ranges, the filter both ways, datagrams
   from source port 0 dropped, IN_UDP_FLAG_NO_RECEIVE, close-on-exec sockets, creation failures;
   and the peer table and the flags. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tr/support/tr_recording_backend.h"
#include "in/filter/in_filter_entry.h"
#include "in/map/in_map_stack_private.h"
#include "in/udp/in_udp_channel.h"
#include "in/udp/in_udp_channel_private.h"
#include "in/qos/in_qos_defaults.h"
#include "in/qos/in_qos_options.h"
#include "in/udp/in_udp_channel_unix_private.h"
#include "../nw/in_nw_test_support.h"
#include "in_udp_test_support.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "support/pb_test_support.h"

/* in_map_stack.h names the channel peer with a typedef, which the channel's accessor of the same
   name cannot share a file with; the one call the cases need. */
extern "C" inMapStack *in___MapStackCreatePeerless(trAnchor *optionalAnchor);

namespace in_udp_channel_test {
namespace {

using intest::udp::hex;
using intest::udp::Peer;
using intest::udp::stackOn;
using intest::udp::udpAddress;
using intest::udp::within;

TEST(UdpFlagsTest, NamesAndNormalize)
{
    // Bits without a meaning are dropped: of 0xff only the one defined flag is left.
    EXPECT_EQ(inUdpFlagsNormalize(0xff), IN_UDP_FLAG_NO_RECEIVE);
    EXPECT_EQ(intest::text(inUdpFlagsToString(IN_UDP_FLAGS_NONE)), "");
    // The text skips unknown bits as well, so 0x7 gives one name and no remainder.
    EXPECT_EQ(intest::text(inUdpFlagsToString(0x7)), "IN_UDP_FLAG_NO_RECEIVE");
    EXPECT_EQ(inUdpFlagsFromString(intest::str("IN_UDP_FLAG_NO_RECEIVE").get()), IN_UDP_FLAG_NO_RECEIVE);
}

/* A peer whose functions log their calls. */
struct Calls {
    std::vector<std::string> log;
    // Kept only to compare addresses. It holds no reference and must not be read once the peer is
    // gone.
    pbObj *closure = nullptr;
};
// Global because the peer's functions are plain function pointers without captures. A test that
// reads the log has to reset it first.
Calls calls;

// Logging the length makes the function read the closure's content, so the three-byte closure
// "abc" gives "halt 3".
void fHalt(pbObj *c)
{
    // The closure is still alive here (ASan would see a freed one).
    calls.log.push_back("halt " + std::to_string(pbBufferLength(pbBufferFrom(c))));
}
void fAnchor(pbObj *, trAnchor *) { calls.log.push_back("anchor"); }
void fConfiguration(pbObj *c, inStack **s, inUdpAddress **a, PB_INT *f)
{
    // Records the closure that arrived and which output pointers were given: three nulls log
    // "configuration ---".
    calls.closure = c;
    calls.log.push_back(std::string("configuration ") + (s ? "s" : "-") + (a ? "a" : "-") + (f ? "f" : "-"));
}
PB_BOOL fError(pbObj *) { return PB_TRUE; }
// Stands in four places of the table, for adding and removing alike, so the log cannot tell those
// calls apart.
void fSignalable(pbObj *, pbSignalable *) { calls.log.push_back("signalable"); }
PB_BOOL fMapped(pbObj *) { return PB_FALSE; }
inUdpAddress *fMappedLocal(pbObj *) { return nullptr; }
void fSend(pbObj *, inUdpAddress *, const void *, PB_INT n) { calls.log.push_back("send " + std::to_string(n)); }
// Claims that max bytes came without writing any, which is enough to see that the count travels
// back through the dispatcher.
PB_BOOL fReceive(pbObj *, inUdpAddress **, void *, PB_INT max, PB_INT *n)
{
    *n = max;
    return PB_TRUE;
}
void fAlertable(pbObj *, pbAlertable *) { calls.log.push_back("alertable"); }

/* Functions of the table by index; null at `nulled`. */
struct inUdpChannelPeer *peerWith(pbObj *closure, int nulled)
{
    // The second argument is the function's place in the table; with nulled at -1 nothing matches
    // and the table is complete. The places have to follow the order of the names in the death
    // test below, which uses one index for both.
    auto pick = [&](auto f, int i) { return i == nulled ? nullptr : f; };
    return inUdpChannelPeerCreate(closure, pick(fHalt, 0), pick(fAnchor, 1), pick(fConfiguration, 2),
                                  pick(fError, 3), pick(fSignalable, 4), pick(fSignalable, 5), pick(fMapped, 6),
                                  pick(fSignalable, 7), pick(fSignalable, 8), pick(fMappedLocal, 9), pick(fSend, 10),
                                  pick(fReceive, 11), pick(fAlertable, 12), pick(fAlertable, 13));
}

TEST(UdpChannelPeerDeathTest, NullFunctionAbortsWithItsName)
{
    // Each check aborts before the peer allocates anything: a fork of this program serves them.
    const char *names[] = {"haltFunc", "traceCompleteAnchorFunc", "configurationFunc", "errorFunc",
                           "errorAddSignalableFunc", "errorDelSignalableFunc", "mappedFunc",
                           "mappedAddSignalableFunc", "mappedDelSignalableFunc", "mappedLocalAddressFunc",
                           "sendBytesFunc", "receiveBytesFunc", "receiveAddAlertableFunc", "receiveDelAlertableFunc"};
    // One index picks the argument that is null and the name its abort must report, so a check
    // that names the wrong function fails as well.
    for (int i = 0; i < 14; i++)
        EXPECT_DEATH(peerWith(nullptr, i), pbtest::abortReport("source/in/udp/in_udp_channel_peer", names[i])) << i;
    // The dispatchers check the peer itself, apart from the checks made at creation.
    EXPECT_DEATH(inUdpChannelPeerError(nullptr), pbtest::abortReport("source/in/udp/in_udp_channel_peer", "peer"));
}

TEST(UdpChannelPeerTest, DispatchersPassTheClosureAndHaltRunsOnceBeforeItsRelease)
{
    // Clears what an earlier run left in the shared log.
    calls = Calls();
    auto closure = pb::adopt(pbBufferCreateFromBytesCopy("abc", 3));
    auto peer = pb::adopt(peerWith(pbBufferObj(closure.get()), -1));
    // The address is taken before the test gives up its own reference. From the reset on, the
    // closure lives only through the peer, so reading its length in fHalt shows that the peer kept
    // it until then.
    const pbObj *closureObj = closure.obj();
    closure.reset();
    inUdpChannelPeerConfiguration(peer.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(calls.closure, closureObj);
    uint8_t bytes[4];
    PB_INT n = 0;
    pb::Ref<inUdpAddress> remote;
    // fReceive reports the maximum it was given, so 4 shows that both the limit and the count pass
    // through.
    EXPECT_TRUE(inUdpChannelPeerReceiveBytes(peer.get(), remote.ptr(), bytes, 4, &n));
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(inUdpChannelPeerError(peer.get()));
    EXPECT_FALSE(inUdpChannelPeerMapped(peer.get()));
    inUdpChannelPeerSendBytes(peer.get(), udpAddress("127.0.0.1", 9).get(), bytes, 2);
    // A null alertable will do, as fAlertable only logs and never uses it.
    inUdpChannelPeerReceiveAddAlertable(peer.get(), nullptr);
    // Drops the last reference, which is what runs the halt function.
    peer.reset();
    // The whole log is compared, so a second halt or a stray call would fail. The receive, error
    // and mapped functions log nothing and are missing from the list for that reason.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"configuration ---", "send 2", "alertable", "halt 3"}));
}

/* A channel on the stack's address with any port; the test fails without one. */
pb::Ref<inUdpChannel> channelOn(inStack *stack, inFilter *filter = nullptr, PB_INT flags = IN_UDP_FLAGS_NONE,
                                inQosStack *qos = nullptr)
{
    // IN_UDP_PORT_INVALID leaves the choice of port to the channel. The expectation below does not
    // end the test, so callers assert the result before they use it.
    auto chan = pb::adopt(inUdpChannelTryCreate(stack, qos, nullptr, filter, IN_UDP_PORT_INVALID, flags, nullptr));
    EXPECT_TRUE(chan);
    return chan;
}

// Both the address object and the port come from a fresh query, so this shows the port really
// bound, also when none was asked for.
PB_INT portOf(inUdpChannel *chan) { return inUdpAddressPort(pb::adopt(inUdpChannelLocalAddress(chan)).get()); }

/* The next datagram within 10 s as "host port hex". */
std::string receiveText(inUdpChannel *chan, PB_INT max = -1)
{
    pb::Ref<inUdpPacket> packet;
    // The predicate keeps the packet it receives, since asking again would take the next datagram.
    // A timeout gives "(none)", which shows up readably in the failed comparison.
    if (!within([&] { return (bool)(packet = pb::adopt(inUdpChannelReceive(chan, max))); })) return "(none)";
    auto sender = pb::adopt(inUdpPacketRemoteAddress(packet.get()));
    auto payload = pb::adopt(inUdpPacketPayload(packet.get()));
    return intest::show(pb::adopt(inUdpAddressAddress(sender.get())).get()) + " " +
           std::to_string(inUdpAddressPort(sender.get())) + " " +
           hex(std::string((const char *)pbBufferBacking(payload.get()), (size_t)pbBufferLength(payload.get())));
}

/* One peer for the suite: starting Python costs more than the cases. */
class UdpChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared_ = new Peer(); }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override
    {
        // Notes the descriptors open before the case, so that the check in TearDown can leave them
        // out.
        inherited_ = intest::inheritedDescriptors();
        // A fatal failure in SetUp keeps the test body from running, so no case talks to a peer
        // that did not start.
        ASSERT_TRUE(peer_.ok());
    }
    void TearDown() override
    {
        // Sockets the case left bound in the peer are closed; unknown names answer nothing.
        for (const char *name : {"p", "r", "t"}) peer_.ask("close " + std::string(name));
        intest::expectAllCloseOnExec(inherited_);
    }
    static Peer *shared_;
    // Bound when the fixture object is made. That is sound because gtest runs SetUpTestSuite
    // before it constructs the first fixture.
    Peer &peer_ = *shared_;
    std::set<int> inherited_;
};
Peer *UdpChannelTest::shared_ = nullptr;

TEST_F(UdpChannelTest, DatagramsBothWaysWithTheirSenders)
{
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        auto stack = stackOn(host);
        auto chan = channelOn(stack.get());
        ASSERT_TRUE(chan);
        // The kernel's choice, needed both as the target for the peer and as the sender the peer
        // must report.
        const std::string port = std::to_string(portOf(chan.get()));
        EXPECT_EQ(intest::show(pb::adopt(inUdpAddressAddress(pb::adopt(inUdpChannelLocalAddress(chan.get())).get())).get()),
                  host);
        EXPECT_TRUE(inUdpChannelMapped(chan.get()));
        EXPECT_FALSE(inUdpChannelError(chan.get()));
        // The peer answers a bind with the port it got; "p" is the name later commands use for
        // that socket.
        const std::string peerPort = peer_.ask("bind p " + host + " 0");
        auto to = udpAddress(host, std::stoi(peerPort));

        inUdpChannelSendBytes(chan.get(), to.get(), "hello", 5);
        // Null bytes are allowed with a count of 0, and the empty datagram must still be sent as
        // one of its own.
        inUdpChannelSendBytes(chan.get(), to.get(), nullptr, 0);
        // The answer holds the sender's host and port, the payload in hex and a last field, which
        // is "-" as this socket was bound without "tos".
        EXPECT_EQ(peer_.ask("recv p 10000"), host + " " + port + " " + hex("hello") + " -");
        EXPECT_EQ(peer_.ask("recv p 10000"), host + " " + port + " - -");

        EXPECT_EQ(peer_.ask("send p " + host + " " + port + " 616263"), "ok");
        // Without a hex argument the peer sends an empty datagram.
        EXPECT_EQ(peer_.ask("send p " + host + " " + port), "ok");
        EXPECT_EQ(receiveText(chan.get()), host + " " + peerPort + " 616263");
        EXPECT_EQ(receiveText(chan.get()), host + " " + peerPort + " -");
        // With both datagrams taken the result is null. The empty one just before gave a packet,
        // so the two cases stay distinct.
        EXPECT_FALSE(pb::adopt(inUdpChannelReceive(chan.get(), -1)));
    }
}

TEST_F(UdpChannelTest, ReceiveMaximaAndSendRanges)
{
    auto stack = stackOn("127.0.0.1");
    auto chan = channelOn(stack.get());
    ASSERT_TRUE(chan);
    const std::string port = std::to_string(portOf(chan.get()));
    const std::string peerPort = peer_.ask("bind p 127.0.0.1 0");
    const std::string big(2000, 'x');
    const std::string from = "127.0.0.1 " + peerPort + " ";

    // Maxima: 0 reads an empty payload, -1 up to 65535, 100 cuts although the area is larger.
    struct Case {
        // The limit passed to the receive call, which is separate from the number of bytes the
        // peer sends.
        PB_INT max;
        size_t sent, expected;
    };
    // A cut datagram is used up whole. After {0, 5, 0} the next case must see its own 2000 bytes
    // and not the 5 left unread, and the 1900 bytes cut by the limit of 100 must not turn up in
    // the last case.
    const Case cases[] = {{0, 5, 0}, {-1, 2000, 2000}, {100, 2000, 100}, {70000, 2000, 2000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.max);
        ASSERT_EQ(peer_.ask("send p 127.0.0.1 " + port + " " + hex(big.substr(0, c.sent))), "ok");
        EXPECT_EQ(receiveText(chan.get(), c.max), from + hex(big.substr(0, c.expected)));
    }

    // Ranges of a 100-byte buffer.
    std::string bytes;
    // Each byte equals its offset, so a range that is off by one gives a different payload.
    for (int i = 0; i < 100; i++) bytes += (char)i;
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), 100));
    auto to = udpAddress("127.0.0.1", std::stoi(peerPort));
    struct Send {
        const char *name;
        std::function<void()> send;
        std::string expected;
    };
    // Inner 10, 80 is bytes 10 to 89; outer 10, 80 is the rest, 0 to 9 and 90 to 99, 20 bytes in
    // all. Leading 3 is 0 to 2 and trailing 3 is 97 to 99. The functions capture by reference, so
    // the channel, address and buffer must outlive this array.
    const Send sends[] = {
        {"whole", [&] { inUdpChannelSendBuffer(chan.get(), to.get(), buffer.get()); }, bytes},
        {"inner", [&] { inUdpChannelSendBufferInner(chan.get(), to.get(), buffer.get(), 10, 80); }, bytes.substr(10, 80)},
        {"outer", [&] { inUdpChannelSendBufferOuter(chan.get(), to.get(), buffer.get(), 10, 80); },
         bytes.substr(0, 10) + bytes.substr(90)},
        {"leading", [&] { inUdpChannelSendBufferLeading(chan.get(), to.get(), buffer.get(), 3); }, bytes.substr(0, 3)},
        {"trailing", [&] { inUdpChannelSendBufferTrailing(chan.get(), to.get(), buffer.get(), 3); }, bytes.substr(97)},
        {"packet",
         [&] {
             inUdpChannelSend(chan.get(), pb::adopt(inUdpPacketCreateWithPayloadBytes(to.get(), "pk", 2)).get());
         },
         "pk"},
    };
    for (const Send &s : sends) {
        SCOPED_TRACE(s.name);
        s.send();
        // Each datagram is collected before the next is sent, so a wrong one is reported under its
        // own name.
        EXPECT_EQ(peer_.ask("recv p 10000"), "127.0.0.1 " + port + " " + hex(s.expected) + " -");
    }
}

TEST_F(UdpChannelTest, EqualDestinationsInTwoObjectsConvertOnce)
{
    auto stack = stackOn("127.0.0.1");
    auto chan = channelOn(stack.get());
    ASSERT_TRUE(chan);
    const PB_INT peerPort = std::stoi(peer_.ask("bind p 127.0.0.1 0"));
    // The counter takes no channel and may already have counted other conversions, so only the
    // difference means anything.
    const PB_INT before = in___UdpChannelUnixDbgSockaddrConversions();
    // The address object is a temporary that is gone after the call. The second send passes
    // another object of equal value, so one conversion for both shows that addresses are compared
    // by value and not by identity.
    inUdpChannelSendBytes(chan.get(), udpAddress("127.0.0.1", peerPort).get(), "a", 1);
    inUdpChannelSendBytes(chan.get(), udpAddress("127.0.0.1", peerPort).get(), "b", 1);
    EXPECT_EQ(in___UdpChannelUnixDbgSockaddrConversions() - before, 1);
    EXPECT_EQ(peer_.ask("recv p 10000").substr(0, 10), "127.0.0.1 ");
    EXPECT_EQ(peer_.ask("recv p 10000").substr(0, 10), "127.0.0.1 ");
}

/* The filter lists 127.0.0.3 only: what comes from 127.0.0.2 is dropped and the next datagram
   returned in the same call; what goes to it is never sent. */
TEST_F(UdpChannelTest, FilterBothWays)
{
    auto entry = pb::adopt(inFilterEntryCreate(intest::str("127.0.0.3").get()));
    inFilterEntrySetFlags(entry.ptr(), IN_FILTER_ENTRY_FLAG_ADDRESS);
    auto options = pb::adopt(inFilterOptionsCreate());
    auto entries = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(entries.ptr(), inFilterEntryObj(entry.get()));
    inFilterOptionsSetEntriesVector(options.ptr(), entries.get());
    auto filter = pb::adopt(inFilterCreate(options.get(), nullptr));
    // Created before the stack and the channel, so that their traces are recorded from the start.
    trtest::RecordingBackend rec(0);
    auto stack = stackOn("127.0.0.1");
    auto chan = channelOn(stack.get(), filter.get());
    ASSERT_TRUE(chan);
    const std::string port = std::to_string(portOf(chan.get()));
    const std::string refused = peer_.ask("bind r 127.0.0.2 0");
    const std::string taken = peer_.ask("bind t 127.0.0.3 0");
    // The refused datagram goes first: the receive has to get past it to reach the one from
    // 127.0.0.3.
    ASSERT_EQ(peer_.ask("send r 127.0.0.1 " + port + " 01"), "ok");
    ASSERT_EQ(peer_.ask("send t 127.0.0.1 " + port + " 02"), "ok");
    // Loopback delivers within the sending call: both are pending before the one receive.
    EXPECT_EQ(receiveText(chan.get()), "127.0.0.3 " + taken + " 02");
    bool filtered = false;
    // The drop must also be traced with the refused sender's address and port, which tells it from
    // a datagram that never came.
    for (const std::string &line : rec.lines())
        if (line.find("inFilteredUdpAddress=\"127.0.0.2:" + refused + "\"") != std::string::npos) filtered = true;
    EXPECT_TRUE(filtered);

    inUdpChannelSendBytes(chan.get(), udpAddress("127.0.0.2", std::stoi(refused)).get(), "no", 2);
    auto plain = channelOn(stack.get());
    // Waiting cannot prove that nothing was sent. An unfiltered channel therefore sends "mark" to
    // the same socket: had "no" gone out, it would be ahead in the queue and the peer's first
    // answer would show it.
    inUdpChannelSendBytes(plain.get(), udpAddress("127.0.0.2", std::stoi(refused)).get(), "mark", 4);
    EXPECT_EQ(peer_.ask("recv r 10000"), "127.0.0.1 " + std::to_string(portOf(plain.get())) + " " + hex("mark") + " -");
    bool traced = false;
    // Shows that the filter was the reason and not some failure to send.
    for (const std::string &line : rec.lines())
        if (line.find("[inUdpChannelSendBytes()] inFilterCheckUdpAddress(): false") != std::string::npos) traced = true;
    EXPECT_TRUE(traced);
}

/* Source port 0 has no UDP address: such a datagram is dropped and the next one returned. */
TEST_F(UdpChannelTest, DatagramFromSourcePortZeroIsDropped)
{
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        auto stack = stackOn(host);
        auto chan = channelOn(stack.get());
        ASSERT_TRUE(chan);
        const std::string port = std::to_string(portOf(chan.get()));
        const std::string peerPort = peer_.ask("bind p " + host + " 0");
        // Sent ahead of the ordinary datagram, so the receive must drop it and go on within the
        // same call. The arguments are source, destination, destination port and payload.
        ASSERT_EQ(peer_.ask("raw0 " + host + " " + host + " " + port + " 00"), "ok");
        ASSERT_EQ(peer_.ask("send p " + host + " " + port + " 01"), "ok");
        EXPECT_EQ(receiveText(chan.get()), host + " " + peerPort + " 01");
        // Only a port-0 datagram pending: nothing read.
        ASSERT_EQ(peer_.ask("raw0 " + host + " " + host + " " + port + " 02"), "ok");
        // With nothing valid behind it the drop ends in null, as if no datagram had come.
        EXPECT_FALSE(pb::adopt(inUdpChannelReceive(chan.get(), -1)));
    }
}

/* The receive buffer as `ss -uamn` shows it for a local port ("rb" of skmem), -1 when not found. */
long receiveBuffer(PB_INT port)
{
    // The filter expression goes to ss as separate arguments and selects by the local port.
    const std::string out = intest::udp::run({"ss", "-uamn", "sport", "= :" + std::to_string(port)});
    const size_t at = out.find(",rb");
    // Skips the three characters of ",rb" and reads up to the next non-digit: ",rb4608,t0" gives
    // 4608. Only the first match counts, so the port should belong to one socket.
    return at == std::string::npos ? -1 : std::stol(out.substr(at + 3));
}

TEST_F(UdpChannelTest, NoReceiveChannelNeverReceives)
{
    trtest::RecordingBackend rec(0);
    auto stack = stackOn("127.0.0.1");
    // All bits are set on purpose: the channel must reduce them to the known flag, both in what it
    // returns and in what it traces.
    auto chan = channelOn(stack.get(), nullptr, 0xff);
    ASSERT_TRUE(chan);
    EXPECT_EQ(inUdpChannelFlags(chan.get()), IN_UDP_FLAG_NO_RECEIVE);
    bool published = false;
    for (const std::string &line : rec.lines())
        if (line.find("inUdpFlags=\"IN_UDP_FLAG_NO_RECEIVE\"") != std::string::npos) published = true;
    EXPECT_TRUE(published);
    // The channel to compare with, on the same stack but without the flag.
    auto normal = channelOn(stack.get());
    const long minimum = receiveBuffer(portOf(chan.get()));
    EXPECT_GT(minimum, 0);
    EXPECT_LE(minimum, 4608) << "the kernel's minimum for a requested 0";
    // A ratio and not a fixed size, since the ordinary buffer depends on the host's settings. With
    // a minimum of 2304 the ordinary one must exceed 9216.
    EXPECT_GT(receiveBuffer(portOf(normal.get())), 4 * minimum);

    // No read alert is registered: a pending datagram never sets the alert.
    auto alert = pb::adopt(pbAlertCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithAlert(alert.get()));
    // Registering on such a channel has to be accepted even though it has no effect; the matching
    // removal at the end must be as well.
    inUdpChannelReceiveAddAlertable(chan.get(), alertable.get());
    peer_.ask("bind p 127.0.0.1 0");
    ASSERT_EQ(peer_.ask("send p 127.0.0.1 " + std::to_string(portOf(chan.get())) + " 01"), "ok");
    // Both ways to receive are tried after the peer has sent, and both must report nothing.
    EXPECT_FALSE(pb::adopt(inUdpChannelReceive(chan.get(), -1)));
    pb::Ref<inUdpAddress> remote;
    PB_INT n = 0;
    char byte;
    EXPECT_FALSE(inUdpChannelReceiveBytes(chan.get(), remote.ptr(), &byte, 1, &n));
    EXPECT_FALSE(pbAlertIsSet(alert.get()));
    inUdpChannelReceiveDelAlertable(chan.get(), alertable.get());
}

TEST_F(UdpChannelTest, CreationFailuresTellWhy)
{
    trtest::RecordingBackend rec(0);
    // Searches everything recorded since the test began. Nothing is cleared between the cases, so
    // each text has to be one that only its own case produces.
    auto has = [&](const std::string &text) {
        for (const std::string &line : rec.lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    // No such address on the host: the stack is down without one.
    auto down = stackOn("192.0.2.77");
    // The -1 asks for any port, so the missing address is what makes this fail. Two traces are
    // expected, the cause from the inner function and the null result from its caller.
    EXPECT_FALSE(pb::adopt(inUdpChannelTryCreate(down.get(), nullptr, nullptr, nullptr, -1, 0, nullptr)));
    EXPECT_TRUE(has("[in___UdpChannelUnixTryCreate()] inStackConfiguration(), up: false"));
    EXPECT_TRUE(has("[in___UdpChannelTryCreate()] in___UdpChannelUnixTryCreate(): null"));

    // A map stack without a peer.
    auto stack = stackOn("127.0.0.1");
    auto mapStack = pb::adopt(in___MapStackCreatePeerless(nullptr));
    // The stack itself works here, which leaves the map stack as the only reason to fail.
    EXPECT_FALSE(pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, mapStack.get(), nullptr, -1, 0, nullptr)));
    EXPECT_TRUE(has("[in___UdpChannelTryCreate()] inMapStackPeer(): null"));
    pb::Ref<inUdpChannel> rtp, rtcp;
    // The pair goes through the same creation step, so it fails for the same reason and must leave
    // both outputs null.
    EXPECT_FALSE(inUdpChannelTryCreateRtpRtcp(rtp.ptr(), rtcp.ptr(), stack.get(), nullptr, mapStack.get(), nullptr, 0,
                                              nullptr));
    EXPECT_FALSE(rtp);
    EXPECT_FALSE(rtcp);
    EXPECT_TRUE(has("[inUdpChannelTryCreateRtpRtcp()] in___UdpChannelTryCreate(): false"));

    // A port taken.
    auto chan = channelOn(stack.get());
    ASSERT_TRUE(chan);
    // Asks for the very port that chan holds, and chan stays alive, so bind has to fail with
    // EADDRINUSE.
    EXPECT_FALSE(pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, portOf(chan.get()), 0, nullptr)));
    EXPECT_TRUE(has("[in___UdpChannelUnixClosureTryCreateSocket()] bind(): -1, error: EADDRINUSE"));
}

TEST(UdpChannelDeathTest, Misuse)
{
    // Argument checks, each before the channel locks or sends: a fork of this program serves them.
    auto stack = stackOn("127.0.0.1");
    // Built once in the parent; each death test's child process starts with its own copy.
    auto chan = pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    ASSERT_TRUE(chan);
    auto to = udpAddress("127.0.0.1", 9);
    auto empty = pb::adopt(pbBufferCreate());
    // The channel's own peer serves as a convenient one that is not null, for the two checks on
    // optionalPeer.
    auto peer = pb::adopt(inUdpChannelPeer(chan.get()));
    const std::string file = "source/in/udp/in_udp_channel";
    struct Case {
        std::function<void()> call;
        // The text of the failed check as the abort prints it. It has to match the source to the
        // blank, as in "pbBufferLength( buffer ) >= byteCount".
        const char *expression;
    };
    // Sending an empty buffer aborts, while sending zero bytes by pointer is allowed. A receive
    // maximum may be -1 but not -2, and port 0 is refused because any port is asked for with
    // IN_UDP_PORT_INVALID. The last two cases show that a given peer rules out both a port of
    // one's own, here 5000, and flags, here 1.
    const Case cases[] = {
        {[&] { inUdpChannelSendBuffer(chan.get(), to.get(), empty.get()); }, "byteCount > 0"},
        {[&] { inUdpChannelSendBytes(chan.get(), to.get(), nullptr, 1); }, "bytes || !byteCount"},
        {[&] { inUdpChannelSendBytes(chan.get(), to.get(), "a", -1); }, "byteCount >= 0"},
        {[&] { inUdpChannelSendBytes(chan.get(), nullptr, "a", 1); }, "remoteAddress"},
        {[&] { inUdpChannelSendBufferTrailing(chan.get(), to.get(), empty.get(), 1); }, "pbBufferLength( buffer ) >= byteCount"},
        {[&] { inUdpChannelSendBufferInner(chan.get(), to.get(), empty.get(), -1, 1); }, "byteOffset >= 0"},
        {[&] { inUdpChannelReceive(chan.get(), -2); }, "optionalMaxByteCount >= -1"},
        {[&] { inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, 0, 0, nullptr); },
         "optionalLocalPort == IN_UDP_PORT_INVALID || IN_UDP_PORT_OK( optionalLocalPort )"},
        {[&] { in___UdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, 5000, 0, peer.get(), nullptr); },
         "!optionalPeer || optionalLocalPort == IN_UDP_PORT_INVALID"},
        {[&] { in___UdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 1, peer.get(), nullptr); },
         "!optionalPeer || flags == IN_UDP_FLAGS_NONE"},
    };
    // The call runs in a child process that dies, so the channel here is unchanged for the next
    // case.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

TEST_F(UdpChannelTest, HighVolumeTracesCarryThePayload)
{
    // Has to exist before the channel sends or receives, as the traces are read back from it.
    trtest::RecordingBackend rec(0);
    auto stack = stackOn("127.0.0.1");
    auto chan = channelOn(stack.get());
    ASSERT_TRUE(chan);
    const std::string peerPort = peer_.ask("bind p 127.0.0.1 0");
    inUdpChannelSendBytes(chan.get(), udpAddress("127.0.0.1", std::stoi(peerPort)).get(), "hello", 5);
    ASSERT_EQ(peer_.ask("send p 127.0.0.1 " + std::to_string(portOf(chan.get())) + " 6869"), "ok");
    // Receiving is what produces the second trace, so it must come before the lines are read.
    EXPECT_EQ(receiveText(chan.get()), "127.0.0.1 " + peerPort + " 6869");
    std::vector<std::string> traced;
    // Keeps the lines that start with "message! ", which is nine characters, and cuts them after
    // the word that follows, so the comparison does not depend on that word.
    for (const std::string &line : rec.lines())
        if (line.rfind("message! ", 0) == 0) traced.push_back(line.substr(line.find(' ', 9) + 1));
    // The lists must be equal, so the order counts and a third message would fail. The closing
    // "+5" and "+2" are the payload lengths of "hello" and of the two bytes 6869.
    EXPECT_EQ(traced, (std::vector<std::string>{
                          "[inUdpChannelSendBytes()] bytesSent: 5, remoteAddress: 127.0.0.1:" + peerPort + " +5",
                          "[inUdpChannelReceiveBytes()] bytesReceived: 2, remoteAddress: 127.0.0.1:" + peerPort + " +2"}));
}

/* Cases that bind whole port ranges and mark traffic, in the namespace test/in/in_netns_run makes
   (its loopback only); elsewhere they skip. */
class UdpChannelNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp before the descriptors are noted, and the test body does not
        // run.
        if (!intest::nw::ownNetns()) GTEST_SKIP() << "binds port ranges only in a namespace of test/in/in_netns_run";
        inherited_ = intest::inheritedDescriptors();
    }
    void TearDown() override
    {
        // gtest calls TearDown for a skipped case too. inherited_ would still be empty then, and
        // descriptors the case never opened would be checked.
        if (!IsSkipped()) intest::expectAllCloseOnExec(inherited_);
    }
    std::set<int> inherited_;
};

pb::Ref<inStack> rangeStack(PB_INT first, PB_INT count)
{
    // The text continues the options object, hence the comma in front. With 30000 and 2 it is ,
    // "udpOptions": {"portRange": {"firstPort": 30000, "count": 2}}, which covers ports 30000 and
    // 30001.
    return stackOn("127.0.0.1", ", \"udpOptions\": {\"portRange\": {\"firstPort\": " + std::to_string(first) +
                                    ", \"count\": " + std::to_string(count) + "}}");
}

bool traced(trtest::RecordingBackend &rec, const std::string &text)
{
    // Looks through all lines recorded since the recorder was made or last cleared.
    for (const std::string &line : rec.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

/* Channels are made until one fails: each port of the range once, then the range's text. */
TEST_F(UdpChannelNetnsTest, PortRanges)
{
    struct Case {
        PB_INT first, count, lowest, highest;
        const char *text;
    };
    // A count that runs past the last port is cut: 65530 with 100 leaves the six ports up to
    // 65535. With a count of 0 the first creation fails already and the traced end, first + count
    // - 1, is 9999. Its lowest 0 and highest -1 are there only to give -1 - 0 + 1 = 0 expected
    // ports.
    const Case cases[] = {
        {10000, 100, 10000, 10099, "bind(): -1, portRange: 10000-10099"},
        {65530, 100, 65530, 65535, "bind(): -1, portRange: 65530-65535"},
        {10000, 0, 0, -1, "bind(): -1, portRange: 10000-9999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        // A new recorder for each case, so that the range's text cannot come from an earlier one.
        trtest::RecordingBackend rec(0);
        auto stack = rangeStack(c.first, c.count);
        // Keeps the channels alive. If they were released, their ports would be free again and the
        // loop would not run out of them.
        std::vector<pb::Ref<inUdpChannel>> made;
        std::set<PB_INT> ports;
        for (;;) {
            auto chan = pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
            if (!chan) break;
            ports.insert(portOf(chan.get()));
            made.push_back(chan);
            // Stops a run that never fails; the largest range here has 100 ports.
            ASSERT_LE(made.size(), 200u);
        }
        // A set counts each port once. Together with the lowest and highest port below, the size
        // shows that the range was used without gaps: 10099 - 10000 + 1 = 100.
        EXPECT_EQ((PB_INT)ports.size(), c.highest - c.lowest + 1);
        if (!ports.empty()) {
            EXPECT_EQ(*ports.begin(), c.lowest);
            EXPECT_EQ(*ports.rbegin(), c.highest);
        }
        EXPECT_TRUE(traced(rec, std::string("[in___UdpChannelUnixClosureTryCreateSocket()] ") + c.text));
        // A given port is outside the range's rule.
        EXPECT_TRUE(pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, 20000, 0, nullptr)));
    }
}

TEST_F(UdpChannelNetnsTest, RtpRtcpPairs)
{
    // Whichever port the first socket gets, the even one is RTP.
    for (int i = 0; i < 8; i++) {
        // Only 30000 and 30001 exist in this range. Both channels are released at the end of each
        // round, so the next one starts with both ports free.
        auto stack = rangeStack(30000, 2);
        pb::Ref<inUdpChannel> rtp, rtcp;
        ASSERT_TRUE(inUdpChannelTryCreateRtpRtcp(rtp.ptr(), rtcp.ptr(), stack.get(), nullptr, nullptr, nullptr, 0,
                                                 nullptr));
        EXPECT_EQ(portOf(rtp.get()), 30000);
        EXPECT_EQ(portOf(rtcp.get()), 30001);
    }
    // Any port: even and the next odd one.
    auto any = stackOn("127.0.0.1");
    pb::Ref<inUdpChannel> rtp, rtcp;
    // The flag is passed once and must reach the second channel too, which is checked on rtcp
    // below.
    ASSERT_TRUE(inUdpChannelTryCreateRtpRtcp(rtp.ptr(), rtcp.ptr(), any.get(), nullptr, nullptr, nullptr,
                                             IN_UDP_FLAG_NO_RECEIVE, nullptr));
    EXPECT_EQ(portOf(rtp.get()) % 2, 0);
    EXPECT_EQ(portOf(rtcp.get()), portOf(rtp.get()) + 1);
    EXPECT_EQ(inUdpChannelFlags(rtcp.get()), IN_UDP_FLAG_NO_RECEIVE);

    // Made only now, so the traces of the pairs above are not in it.
    trtest::RecordingBackend rec(0);
    // 1001 and 1002 have their partners outside the range: both are held, then no port is left.
    auto outside = rangeStack(1001, 2);
    // The partner of an even port is the next one, that of an odd port the one before: 1001 would
    // need 1000 and 1002 would need 1003.
    EXPECT_FALSE(inUdpChannelTryCreateRtpRtcp(rtp.ptr(), rtcp.ptr(), outside.get(), nullptr, nullptr, nullptr, 0,
                                              nullptr));
    // Both held the pair made above, so null here also shows that nothing is left over from an
    // earlier success.
    EXPECT_FALSE(rtp);
    EXPECT_FALSE(rtcp);
    EXPECT_TRUE(traced(rec, "[in___UdpChannelUnixTryCreateRtpRtcp()] in___UdpChannelUnixTryCreate(): null"));
    EXPECT_TRUE(traced(rec, "[inUdpChannelTryCreateRtpRtcp()] in___UdpChannelUnixTryCreateRtpRtcp(): false"));
    // Held sockets were released: the range serves a plain channel again.
    EXPECT_TRUE(pb::adopt(inUdpChannelTryCreate(outside.get(), nullptr, nullptr, nullptr, -1, 0, nullptr)));

    // A partner port that is busy fails without a second try.
    auto busyStack = rangeStack(40000, 2);
    // Takes 40001 by name, which leaves 40000 as the only port a first socket can get, with its
    // partner busy.
    auto busy = pb::adopt(inUdpChannelTryCreate(busyStack.get(), nullptr, nullptr, nullptr, 40001, 0, nullptr));
    ASSERT_TRUE(busy);
    // Drops the traces of the earlier cases, so that the bind failure found below belongs to this
    // call.
    rec.clear();
    EXPECT_FALSE(inUdpChannelTryCreateRtpRtcp(rtp.ptr(), rtcp.ptr(), busyStack.get(), nullptr, nullptr, nullptr, 0,
                                              nullptr));
    EXPECT_TRUE(traced(rec, "[in___UdpChannelUnixClosureTryCreateSocket()] bind(): -1, error: EADDRINUSE"));
}

/* IP_TOS and IPV6_TCLASS of a VOICE QoS stack: 0xb8 arrives on both versions; 0 without QoS. */
TEST_F(UdpChannelNetnsTest, QosMarksBothVersions)
{
    // This fixture has no shared peer, so the case starts its own and checks it itself.
    Peer peer;
    ASSERT_TRUE(peer.ok());
    auto options = pb::adopt(inQosOptionsCreate());
    inQosOptionsSetDefaults(options.ptr(), IN_QOS_DEFAULTS_VOICE);
    auto qos = pb::adopt(inQosStackCreate(options.get(), nullptr));
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        auto stack = stackOn(host);
        auto marked = channelOn(stack.get(), nullptr, 0, qos.get());
        auto plain = channelOn(stack.get());
        ASSERT_TRUE(marked && plain);
        // Binding with "tos" makes the peer report the traffic class of each datagram as the last
        // field.
        auto to = udpAddress(host, std::stoi(peer.ask("bind p " + host + " 0 tos")));
        inUdpChannelSendBytes(marked.get(), to.get(), "v", 1);
        inUdpChannelSendBytes(plain.get(), to.get(), "p", 1);
        // 76 is "v" in hex, and 184 is 0xb8 in decimal.
        EXPECT_EQ(peer.ask("recv p 10000"), host + " " + std::to_string(portOf(marked.get())) + " 76 184");
        // The unmarked channel on the same stack is the control: 0 shows that the marking belongs
        // to the channel and not to the stack.
        EXPECT_EQ(peer.ask("recv p 10000"), host + " " + std::to_string(portOf(plain.get())) + " 70 0");
        // Frees the name "p" for the bind of the next address.
        peer.ask("close p");
    }
}

/* A link-local stack address binds with its interface's index as the scope id. */
TEST_F(UdpChannelNetnsTest, LinkLocalBindsWithTheInterfaceIndex)
{
    using intest::nw::ip;
    // The commands run in this order and each needs the one before. With nodad the kernel skips
    // duplicate address detection, during which an address is still tentative and cannot be bound.
    for (const auto &c : std::vector<std::vector<std::string>>{{"link", "add", "zd0", "type", "veth", "peer", "name", "zd1"},
                                                                {"addr", "add", "fe80::1/64", "dev", "zd0", "nodad"},
                                                                {"link", "set", "zd0", "up"}})
        ASSERT_TRUE(ip(c)) << c[0] << " " << c[1];
    // A rescan between the commands may list zd0 with its address and still down.
    ASSERT_TRUE(intest::nw::pass([] {
        // The state may be null while the interface is not listed yet. The address and the status
        // must hold in the same snapshot before a stack is made on them.
        auto state = intest::nw::stateOf("zd0");
        return state && inNwInterfaceStateLayer3UnicastAddressesLength(state.get()) == 1 &&
               inNwInterfaceStateStatus(state.get()) == IN_NW_INTERFACE_STATUS_UP;
    }));
    {
        // The inner block releases the stack and the channel before zd0 is deleted.
        auto stack = stackOn("fe80::1", ", \"interface\": \"zd0\"");
        auto chan = channelOn(stack.get());
        ASSERT_TRUE(chan);
        const std::string out =
            intest::udp::run({"ss", "-uan", "sport", "= :" + std::to_string(portOf(chan.get()))});
        // ss prints the scope as the interface's name, so "%zd0" shows that the socket was bound
        // with that interface's index.
        EXPECT_NE(out.find("[fe80::1]%zd0:" + std::to_string(portOf(chan.get()))), std::string::npos) << out;
    }
    // Deleting one end of a veth pair removes the other, so zd1 needs no command of its own.
    EXPECT_TRUE(ip({"link", "del", "zd0"}));
    // Waits until the interface list has caught up, so that a later case finds only lo.
    EXPECT_TRUE(intest::nw::pass([] { return intest::nw::identifiers() == std::vector<std::string>{"lo"}; }));
}

}  // namespace
}  // namespace in_udp_channel_test
