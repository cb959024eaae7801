/* TCP and UDP addresses (every case runs for both), TCP address pairs and UDP packets: text,
   order, store forms, socket-address reading and payload setters. */
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "in/base/in_address_private.h"
#include "in/tcp/in_tcp_address_pair.h"
#include "in/tcp/in_tcp_address_private.h"
#include "in/udp/in_udp_address_internal.h"
#include "in/udp/in_udp_packet.h"
#include "in_test_support.h"
#include "support/pb_test_support.h"

namespace in_transport_test {

namespace {

using intest::address;
using intest::show;
using intest::str;

/* The operations of one transport address type, so each case runs for TCP and UDP alike. */
template <class T>
struct Ops {
    const char *name;
    // Gives a new reference, which callers adopt. It aborts on a null address and on a port
    // outside 1 to 65535, as addressDeaths() checks.
    T *(*create)(inAddress *, PB_INT);
    PB_INT (*port)(T *);
    inAddress *(*address)(T *);
    // Setters take the variable, not the object, because they may put a copy in its place when the
    // object is shared.
    void (*setAddress)(T **, inAddress *);
    void (*setPort)(T **, PB_INT);
    pbStore *(*store)(T *);
    T *(*tryRestore)(pbStore *);
    // Writes into the caller's buffer and reports the bytes used through the last argument. The
    // tests pass 28 bytes, the size of a sockaddr_in6, the larger of the two internet forms.
    void (*toSockaddr)(T *, void *, PB_INT *);
    // Updates the variable from raw bytes: it may keep, change or create the address, and on false
    // it leaves the variable null.
    PB_BOOL (*fromSockaddr)(T **, const void *, PB_INT);
    PB_INT (*compare)(T *, T *);
    pbObj *(*obj)(T *);
    // Source path and condition text that the abort report of a failed port check has to show.
    const char *file;
    const char *portOk;
};

// Filled by position, so the order must follow the fields of Ops. Swapping the last two strings
// would still compile and only show up in the death tests.
const Ops<inTcpAddress> kTcp = {"tcp", inTcpAddressCreate, inTcpAddressPort, inTcpAddressAddress,
                                inTcpAddressSetAddress, inTcpAddressSetPort, inTcpAddressStore,
                                inTcpAddressTryRestore, in___TcpAddressConvertToSockaddr,
                                in___TcpAddressTryConvertFromSockaddr, inTcpAddressCompare, inTcpAddressObj,
                                "source/in/tcp/in_tcp_address", "IN_TCP_PORT_OK( port )"};
const Ops<inUdpAddress> kUdp = {"udp", inUdpAddressCreate, inUdpAddressPort, inUdpAddressAddress,
                                inUdpAddressSetAddress, inUdpAddressSetPort, inUdpAddressStore,
                                inUdpAddressTryRestore, in___UdpAddressConvertToSockaddr,
                                in___UdpAddressTryConvertFromSockaddr, inUdpAddressCompare, inUdpAddressObj,
                                "source/in/udp/in_udp_address", "IN_UDP_PORT_OK( port )"};

// The text must parse: address() gives null otherwise, and create aborts on null. The temporary
// address lives until the end of the full expression, so its pointer holds during the call.
template <class T>
pb::Ref<T> make(const Ops<T> &ops, const char *text, PB_INT port)
{
    return pb::adopt(ops.create(address(text).get(), port));
}

template <class T>
void textsAndOrder(const Ops<T> &ops)
{
    SCOPED_TRACE(ops.name);
    // IPv6 addresses are bracketed so that the colon before the port stands apart from those of
    // the address, and their hex digits come out in upper case.
    EXPECT_EQ(show(ops.obj(make(ops, "192.168.1.1", 5060).get())), "192.168.1.1:5060");
    EXPECT_EQ(show(ops.obj(make(ops, "::1", 5061).get())), "[::1]:5061");
    EXPECT_EQ(show(ops.obj(make(ops, "fe80::1", 1).get())), "[FE80::1]:1");
    EXPECT_LT(ops.compare(make(ops, "10.0.0.1", 65535).get(), make(ops, "10.0.0.2", 1).get()), 0);
    EXPECT_LT(ops.compare(make(ops, "10.0.0.1", 1).get(), make(ops, "10.0.0.1", 2).get()), 0);
    // Every IPv4 address sorts before IPv6, so even the highest one is below "::" despite its
    // larger port.
    EXPECT_LT(ops.compare(make(ops, "255.255.255.255", 9).get(), make(ops, "::", 1).get()), 0);
    EXPECT_EQ(ops.compare(make(ops, "::1", 9).get(), make(ops, "0::1", 9).get()), 0);

    // Setters copy a shared value first.
    auto a = make(ops, "10.0.0.1", 80);
    // The second reference makes the object shared, so setPort() has to give a its own copy. The
    // checks on shared below would see port 81 or "::2" if a setter wrote in place.
    auto shared = pb::retain(a.get());
    ops.setPort(a.ptr(), 81);
    ops.setAddress(a.ptr(), address("::2").get());
    EXPECT_EQ(show(ops.obj(a.get())), "[::2]:81");
    EXPECT_EQ(show(ops.obj(shared.get())), "10.0.0.1:80");
    EXPECT_EQ(ops.port(shared.get()), 80);
    EXPECT_EQ(show(pb::adopt(ops.address(shared.get())).get()), "10.0.0.1");
}

template <class T>
void restoreTable(const Ops<T> &ops)
{
    SCOPED_TRACE(ops.name);
    // A null member is left out of the store, which keeps "absent" apart from "malformed". The
    // rows take both port limits and the first value beyond each: 1 and 65535 restore, 0 and 65536
    // do not. Brackets belong to the shown text only, so a stored "[::1]" is refused. In the last
    // row "::" stands for a single zero group before seven others.
    struct Case {
        const char *address, *port, *expected;
    } cases[] = {
        {"10.0.0.1", "1", "10.0.0.1:1"},     {"10.0.0.1", "65535", "10.0.0.1:65535"},
        {"10.0.0.1", "0", "(null)"},          {"10.0.0.1", "65536", "(null)"},
        {"10.0.0.1", nullptr, "(null)"},      {nullptr, "80", "(null)"},
        {"[::1]", "80", "(null)"},            {"::1", "80", "[::1]:80"},
        {"10.0.0.1", "eighty", "(null)"},     {"10.0.0.256", "80", "(null)"},
        {"::1:2:3:4:5:6:7", "8", "[::1:2:3:4:5:6:7]:8"},
    };
    for (const Case &c : cases) {
        auto store = pb::adopt(pbStoreCreate());
        if (c.address) pbStoreSetValueCstr(store.ptr(), "address", -1, str(c.address).get());
        if (c.port) pbStoreSetValueCstr(store.ptr(), "port", -1, str(c.port).get());
        auto restored = pb::adopt(ops.tryRestore(store.get()));
        // A refused restore becomes a null object, which show() turns into "(null)", so success
        // and refusal are compared as text. gtest also prints a null char pointer as "(null)", so
        // rows with a missing member can be streamed.
        EXPECT_EQ(show(restored ? ops.obj(restored.get()) : nullptr), c.expected) << c.address << " " << c.port;
    }
    // The store keeps address and port as separate texts, the address without brackets.
    auto stored = pb::adopt(ops.store(make(ops, "fe80::1:0", 443).get()));
    EXPECT_EQ(intest::valueAt(stored.get(), "address"), "FE80::1:0");
    EXPECT_EQ(intest::valueAt(stored.get(), "port"), "443");
}

// The raw socket address bytes for a text and port. Port 0 is possible here because this
// conversion starts from a plain inAddress, which has no port of its own; the transport types
// refuse it.
std::string sockaddrOf(int family, const char *text, int port)
{
    char area[28] = {};
    PB_INT length = 0;
    in___AddressConvertToSockaddr(address(text).get(), area, &length, port);
    EXPECT_EQ(((sockaddr *)area)->sa_family, family);
    // Built with the length, since the bytes contain zeros that would end a C string early.
    return std::string(area, (size_t)length);
}

template <class T>
void sockaddrReading(const Ops<T> &ops)
{
    SCOPED_TRACE(ops.name);
    // Built and read back.
    auto a = make(ops, "2001:db8::5", 8080);
    // Not zeroed, unlike the buffer in sockaddrOf(), so the byte comparison below also needs the
    // conversion to write each byte it counts in length, including the IPv6 flow and scope fields.
    char area[28];
    PB_INT length = 0;
    ops.toSockaddr(a.get(), area, &length);
    EXPECT_EQ(std::string(area, (size_t)length), sockaddrOf(AF_INET6, "2001:db8::5", 8080));

    // Nothing changed: the same object stays, not even copied.
    T *before = a.get();
    // The bytes describe the value a already holds, so the pointer itself must stay the same, not
    // just an equal address.
    EXPECT_TRUE(ops.fromSockaddr(a.ptr(), area, length));
    EXPECT_EQ(a.get(), before);

    // A null variable receives a new address; a changed port or address is set.
    pb::Ref<T> fresh;
    const std::string in4 = sockaddrOf(AF_INET, "10.1.1.1", 53);
    EXPECT_TRUE(ops.fromSockaddr(fresh.ptr(), in4.data(), (PB_INT)in4.size()));
    EXPECT_EQ(show(ops.obj(fresh.get())), "10.1.1.1:53");
    const std::string moved = sockaddrOf(AF_INET, "10.1.1.1", 54);
    EXPECT_TRUE(ops.fromSockaddr(fresh.ptr(), moved.data(), (PB_INT)moved.size()));
    EXPECT_EQ(show(ops.obj(fresh.get())), "10.1.1.1:54");
    EXPECT_TRUE(ops.fromSockaddr(fresh.ptr(), area, length));
    EXPECT_EQ(show(ops.obj(fresh.get())), "[2001:DB8::5]:8080");

    // Port 0 has no transport address and another family none at all: false, the variable
    // emptied, no abort.
    for (const std::string &zero : {sockaddrOf(AF_INET, "10.1.1.1", 0), sockaddrOf(AF_INET6, "::1", 0)}) {
        auto held = make(ops, "10.0.0.1", 7);
        EXPECT_FALSE(ops.fromSockaddr(held.ptr(), zero.data(), (PB_INT)zero.size()));
        EXPECT_FALSE(held);
        // The variable is null by now, so this read fails without an old value to drop.
        EXPECT_FALSE(ops.fromSockaddr(held.ptr(), zero.data(), (PB_INT)zero.size()));
        EXPECT_FALSE(held);
    }
    // A Unix socket address is longer than either internet form, so the family has to cause the
    // refusal, not a short length.
    sockaddr_un un = {};
    un.sun_family = AF_UNIX;
    auto held = make(ops, "10.0.0.1", 7);
    EXPECT_FALSE(ops.fromSockaddr(held.ptr(), &un, sizeof un));
    EXPECT_FALSE(held);
}

TEST(InTransportAddressTest, TextsAndOrder)
{
    textsAndOrder(kTcp);
    textsAndOrder(kUdp);
}

TEST(InTransportAddressTest, RestoreTable)
{
    restoreTable(kTcp);
    restoreTable(kUdp);
}

TEST(InTransportAddressTest, SockaddrReading)
{
    sockaddrReading(kTcp);
    sockaddrReading(kUdp);
}

pb::Ref<inAddress> randomAddress(std::mt19937_64 &rng)
{
    uint8_t bytes[16];
    // About a quarter of the bytes are forced to zero, so zero groups and runs of them, which the
    // IPv6 text shortens to "::", turn up far more often than with even bytes.
    for (uint8_t &b : bytes) b = (uint8_t)(rng() % 4 == 0 ? 0 : rng());
    return pb::adopt(rng() % 2 ? inAddressCreateV4(bytes) : inAddressCreateV6(bytes));
}

TEST(InTransportAddressTest, RandomStoreRestore)
{
    // The fixed seed repeats the same values on each run of one build, so a failing round can be
    // reproduced. The order in which the arguments of a create call draw from rng is up to the
    // compiler.
    std::mt19937_64 rng(102);
    for (int i = 0; i < 2000; i++) {
        // The remainder is 0 to 65534, so adding 1 gives exactly the valid ports and never the 0
        // that create aborts on.
        auto local = pb::adopt(inTcpAddressCreate(randomAddress(rng).get(), 1 + (PB_INT)(rng() % 65535)));
        auto remote = pb::adopt(inTcpAddressCreate(randomAddress(rng).get(), 1 + (PB_INT)(rng() % 65535)));
        auto pair = pb::adopt(inTcpAddressPairCreate(local.get(), remote.get()));
        auto back = pb::adopt(inTcpAddressPairTryRestore(pb::adopt(inTcpAddressPairStore(pair.get())).get()));
        // The null check comes first so that a failed restore is reported with the pair's text
        // instead of reaching the comparison.
        ASSERT_TRUE(back && inTcpAddressPairEquals(back.get(), pair.get())) << show(inTcpAddressPairObj(pair.get()));
        auto udp = pb::adopt(inUdpAddressCreate(randomAddress(rng).get(), 1 + (PB_INT)(rng() % 65535)));
        auto udpBack = pb::adopt(inUdpAddressTryRestore(pb::adopt(inUdpAddressStore(udp.get())).get()));
        ASSERT_TRUE(udpBack && inUdpAddressEquals(udpBack.get(), udp.get())) << show(inUdpAddressObj(udp.get()));
    }
}

TEST(InTcpAddressPairTest, TextOrderAndStore)
{
    auto local = make(kTcp, "10.0.0.1", 1000), remote = make(kTcp, "10.0.0.2", 2000);
    auto pair = pb::adopt(inTcpAddressPairCreate(local.get(), remote.get()));
    EXPECT_EQ(show(inTcpAddressPairObj(pair.get())), "10.0.0.1:1000 -> 10.0.0.2:2000");
    auto swapped = pb::adopt(inTcpAddressPairCreate(remote.get(), local.get()));
    EXPECT_LT(inTcpAddressPairCompare(pair.get(), swapped.get()), 0);

    auto shared = pb::retain(pair.get());
    inTcpAddressPairSetRemoteAddress(pair.ptr(), local.get());
    inTcpAddressPairSetLocalAddress(pair.ptr(), remote.get());
    EXPECT_TRUE(inTcpAddressPairEquals(pair.get(), swapped.get()));
    EXPECT_EQ(show(inTcpAddressObj(pb::adopt(inTcpAddressPairLocalAddress(shared.get())).get())), "10.0.0.1:1000");
    EXPECT_EQ(show(inTcpAddressObj(pb::adopt(inTcpAddressPairRemoteAddress(shared.get())).get())), "10.0.0.2:2000");

    // Both members must be there and restore.
    auto store = pb::adopt(inTcpAddressPairStore(shared.get()));
    // Starts as another reference to the same store. The deletion must give this variable its own
    // copy, because store is used again below and has to restore at the end.
    auto withoutRemote = store;
    pbStoreDelCstr(withoutRemote.ptr(), "remoteAddress", -1);
    EXPECT_FALSE(pb::adopt(inTcpAddressPairTryRestore(withoutRemote.get())));
    auto badLocal = store;
    // The member is present here but is an empty store, which has neither address nor port to
    // restore from.
    pbStoreSetStoreCstr(badLocal.ptr(), "localAddress", -1, pb::adopt(pbStoreCreate()).get());
    EXPECT_FALSE(pb::adopt(inTcpAddressPairTryRestore(badLocal.get())));
    EXPECT_TRUE(pb::adopt(inTcpAddressPairTryRestore(store.get())));
}

// Copies the bytes out by length while buf still holds the buffer, so the result does not depend
// on the packet afterwards.
std::string payload(inUdpPacket *packet)
{
    auto buf = pb::adopt(inUdpPacketPayload(packet));
    return std::string((const char *)pbBufferBacking(buf.get()), (size_t)pbBufferLength(buf.get()));
}

TEST(InUdpPacketTest, PayloadSetters)
{
    auto remote = make(kUdp, "::1", 5060);
    auto packet = pb::adopt(inUdpPacketCreate(remote.get()));
    EXPECT_EQ(inUdpPacketPayloadLength(packet.get()), 0);
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy("abcdef", 6));
    // Each setter takes its part of "abcdef". Inner 1, 3 takes three bytes from offset 1, "bcd";
    // Outer 1, 4 leaves those four bytes out and joins the rest, "af"; Leading and Trailing count
    // from either end, where 6 is the whole buffer and 0 gives an empty payload.
    struct Case {
        std::function<void(inUdpPacket **)> set;
        const char *expected;
    } cases[] = {
        {[&](inUdpPacket **p) { inUdpPacketSetPayload(p, buf.get()); }, "abcdef"},
        {[&](inUdpPacket **p) { inUdpPacketSetPayloadInner(p, buf.get(), 1, 3); }, "bcd"},
        {[&](inUdpPacket **p) { inUdpPacketSetPayloadLeading(p, buf.get(), 2); }, "ab"},
        {[&](inUdpPacket **p) { inUdpPacketSetPayloadTrailing(p, buf.get(), 6); }, "abcdef"},
        {[&](inUdpPacket **p) { inUdpPacketSetPayloadTrailing(p, buf.get(), 2); }, "ef"},
        {[&](inUdpPacket **p) { inUdpPacketSetPayloadTrailing(p, buf.get(), 0); }, ""},
        {[&](inUdpPacket **p) { inUdpPacketSetPayloadOuter(p, buf.get(), 1, 4); }, "af"},
        {[&](inUdpPacket **p) { inUdpPacketSetPayloadBytes(p, "xyz", 3); }, "xyz"},
    };
    for (const Case &c : cases) {
        // Keeps the packet shared while the setter runs, so the setter has to copy it. Packets
        // carry over between rows: before is the previous row's payload, empty in the first.
        auto shared = pb::retain(packet.get());
        const std::string before = payload(shared.get());
        c.set(packet.ptr());
        EXPECT_EQ(payload(packet.get()), c.expected);
        EXPECT_EQ(inUdpPacketPayloadLength(packet.get()), (PB_INT)strlen(c.expected));
        EXPECT_EQ(payload(shared.get()), before);
    }
    auto with = pb::adopt(inUdpPacketCreateWithPayloadBytes(remote.get(), "12", 2));
    EXPECT_EQ(payload(with.get()), "12");
    inUdpPacketSetRemoteAddress(with.ptr(), make(kUdp, "10.0.0.9", 9).get());
    EXPECT_EQ(show(inUdpAddressObj(pb::adopt(inUdpPacketRemoteAddress(with.get())).get())), "10.0.0.9:9");
    auto copy = pb::adopt(inUdpPacketCreateFrom(with.get()));
    EXPECT_EQ(payload(copy.get()), "12");
}

template <class T>
void addressDeaths(const Ops<T> &ops)
{
    // EXPECT_DEATH runs the statement in a child process and matches its error output, so the test
    // goes on after each abort. 0 and 65536 are the nearest ports outside the range.
    EXPECT_DEATH(ops.create(address("::1").get(), 0), pbtest::abortReport(ops.file, ops.portOk));
    EXPECT_DEATH(ops.create(address("::1").get(), 65536), pbtest::abortReport(ops.file, ops.portOk));
    EXPECT_DEATH(ops.create(nullptr, 1), pbtest::abortReport(ops.file, "ina"));
    auto a = make(ops, "::1", 1);
    // The abort happens in the child, so a still holds port 1 here for the next check.
    EXPECT_DEATH(ops.setPort(a.ptr(), 0), pbtest::abortReport(ops.file, ops.portOk));
    EXPECT_DEATH(ops.setAddress(a.ptr(), nullptr), pbtest::abortReport(ops.file, "ina"));
}

TEST(InTransportDeathTest, Preconditions)
{
    addressDeaths(kTcp);
    addressDeaths(kUdp);
    auto local = make(kTcp, "::1", 1);
    EXPECT_DEATH(inTcpAddressPairCreate(nullptr, local.get()),
                 pbtest::abortReport("source/in/tcp/in_tcp_address_pair", "localAddress"));
    auto remote = make(kUdp, "::1", 1);
    EXPECT_DEATH(inUdpPacketCreateWithPayload(remote.get(), nullptr),
                 pbtest::abortReport("source/in/udp/in_udp_packet", "payload"));
    auto packet = pb::adopt(inUdpPacketCreate(remote.get()));
    EXPECT_DEATH(inUdpPacketSetPayload(packet.ptr(), nullptr),
                 pbtest::abortReport("source/in/udp/in_udp_packet", "buf"));
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy("ab", 2));
    // Three trailing bytes are asked of a buffer of two. Only the general termination text is
    // expected, not a particular file and condition.
    EXPECT_DEATH(inUdpPacketSetPayloadTrailing(packet.ptr(), buf.get(), 3), "ABNORMAL PROGRAM TERMINATION");
}

}  // namespace

}  // namespace in_transport_test
