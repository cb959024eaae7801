/* Stack options, TCP and UDP options, port ranges and stack flags: defaults, store forms, restore
   of invalid values, compare and copy on write, random round trips, and misuse. */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../in_test_support.h"
#include "in/stack/in_options.h"
#include "support/pb_test_support.h"

namespace in_options_test {

namespace {

using intest::json;
using intest::str;
using intest::storeFromJson;

// The JSON form orders members by key and writes integers and booleans bare.
const char kDnsFull[] = "{\"cacheTimeout\":60000,\"disableQueryAddresses\":false,\"disableQueryDomainNames\":false,"
                        "\"disableQuerySrv\":false,\"maxBlockDuration\":60000,\"negativeCacheTimeout\":3000,"
                        "\"tweakWindowsBypassCache\":false}";

// Invalid members do not fail the restore; they are skipped, so the result can be compared with
// what survived. The reference that comes back is owned by the caller.
pb::Ref<inOptions> restored(const std::string &text)
{
    auto store = storeFromJson(text);
    EXPECT_TRUE(store) << text;
    return pb::adopt(inOptionsRestore(store.get()));
}

// The short form of fresh options still carries the flags, even when empty. The full form adds the
// three sub-stores with their default values, but leaves out the interface, network, address,
// address version and port range, which have no default value to write.
TEST(InOptionsTest, DefaultStores)
{
    auto options = pb::adopt(inOptionsCreate());
    EXPECT_EQ(json(pb::adopt(inOptionsStore(options.get(), PB_FALSE)).get()), "{\"flags\":\"\"}");
    const std::string full = json(pb::adopt(inOptionsStore(options.get(), PB_TRUE)).get());
    EXPECT_EQ(full, std::string("{\"dnsOptions\":") + kDnsFull +
                        ",\"flags\":\"\",\"tcpOptions\":{\"blacklistEnabled\":false,\"blacklistGranularity\":15000,"
                        "\"blacklistTimeout\":120000,\"keepAliveEnabled\":false,\"keepAliveTime\":30000},"
                        "\"udpOptions\":{}}");
    // -1 is the reading for "no version set"; it goes together with the Has call answering false.
    EXPECT_EQ(inOptionsAddressVersion(options.get()), -1);
    EXPECT_FALSE(inOptionsHasAddressVersion(options.get()));
    EXPECT_TRUE(inOptionsDnsOptionsDefault(options.get()));
    EXPECT_TRUE(inOptionsTcpOptionsDefault(options.get()));
    EXPECT_TRUE(inOptionsUdpOptionsDefault(options.get()));
}

TEST(InOptionsTest, RestoreTable)
{
    // Each store, restored and stored again without full.
    const struct {
        const char *store;
        const char *stored;
    } cases[] = {
        // A present sub-store counts as set, even when empty.
        {"{\"tcpOptions\":{}}", "{\"flags\":\"\",\"tcpOptions\":{}}"},
        {"{\"udpOptions\":{},\"dnsOptions\":{}}", "{\"dnsOptions\":{},\"flags\":\"\",\"udpOptions\":{}}"},
        // Values that do not parse are skipped.
        {"{\"addressVersion\":\"IN_ADDRESS_VERSION_7\"}", "{\"flags\":\"\"}"},
        {"{\"addressVersion\":\"1\"}", "{\"flags\":\"\"}"},
        {"{\"addressVersion\":\"IN_ADDRESS_VERSION_6\"}",
         "{\"addressVersion\":\"IN_ADDRESS_VERSION_6\",\"flags\":\"\"}"},
        {"{\"network\":\"192.0.2.0/33\",\"address\":\"192.0.2.300\"}", "{\"flags\":\"\"}"},
        {"{\"network\":\"192.0.2.7/24\",\"address\":\"2001:db8::1\"}",
         "{\"address\":\"2001:DB8::1\",\"flags\":\"\",\"network\":\"192.0.2.0/24\"}"},
        {"{\"tcpOptions\":{\"blacklistTimeout\":\"0\",\"keepAliveTime\":\"-5\",\"blacklistGranularity\":\"x\"}}",
         "{\"flags\":\"\",\"tcpOptions\":{}}"},
        {"{\"tcpOptions\":{\"blacklistTimeout\":\"1\",\"keepAliveEnabled\":\"true\"}}",
         "{\"flags\":\"\",\"tcpOptions\":{\"blacklistTimeout\":1,\"keepAliveEnabled\":true}}"},
        // The interface is unchecked text, even past the kernel's 15 bytes.
        {"{\"interface\":\"a-name-of-twenty-bytes\"}", "{\"flags\":\"\",\"interface\":\"a-name-of-twenty-bytes\"}"},
        {"{\"flags\":\"NOTHING|IN_FLAG_LOOPBACK_ONLY\"}", "{\"flags\":\"IN_FLAG_LOOPBACK_ONLY\"}"},
        {"{\"flags\":\"7\"}", "{\"flags\":\"IN_FLAG_LOOPBACK_ONLY\"}"},
        // A port range out of range is dropped, the sub-store still counts.
        {"{\"udpOptions\":{\"portRange\":{\"firstPort\":\"0\",\"count\":\"10\"}}}", "{\"flags\":\"\",\"udpOptions\":{}}"},
    };
    for (const auto &c : cases) {
        auto options = restored(c.store);
        EXPECT_EQ(json(pb::adopt(inOptionsStore(options.get(), PB_FALSE)).get()), c.stored) << c.store;
    }
    // Default marks exist on two levels. The skipped "-5" leaves the timeout at its default of
    // 120000 and marked so, yet the TCP options as a whole count as explicit because their
    // sub-store was present.
    auto timeouts = restored("{\"tcpOptions\":{\"blacklistTimeout\":\"-5\"}}");
    auto tcp = pb::adopt(inOptionsTcpOptions(timeouts.get()));
    EXPECT_EQ(inTcpOptionsBlacklistTimeout(tcp.get()), 120000);
    EXPECT_TRUE(inTcpOptionsBlacklistTimeoutDefault(tcp.get()));
    EXPECT_FALSE(inOptionsTcpOptionsDefault(timeouts.get()));
}

TEST(InOptionsTest, TcpAndUdpStores)
{
    auto tcp = pb::adopt(inTcpOptionsCreate());
    inTcpOptionsSetPortRange(tcp.ptr(), pb::adopt(inTcpPortRangeCreate(5060, 10)).get());
    EXPECT_EQ(json(pb::adopt(inTcpOptionsStore(tcp.get(), PB_FALSE)).get()),
              "{\"portRange\":{\"count\":10,\"firstPort\":5060}}");
    // 30000 is also the default, but setting it makes it explicit, so the short form now writes
    // it. The mark decides what is stored, not the value.
    inTcpOptionsSetKeepAliveTime(tcp.ptr(), 30000);
    EXPECT_FALSE(inTcpOptionsKeepAliveTimeDefault(tcp.get()));
    EXPECT_EQ(json(pb::adopt(inTcpOptionsStore(tcp.get(), PB_FALSE)).get()),
              "{\"keepAliveTime\":30000,\"portRange\":{\"count\":10,\"firstPort\":5060}}");
    // Undoing both edits must lead back to a state equal to fresh options, marks included.
    inTcpOptionsSetKeepAliveTimeDefault(tcp.ptr());
    inTcpOptionsDelPortRange(tcp.ptr());
    EXPECT_TRUE(inTcpOptionsEquals(tcp.get(), pb::adopt(inTcpOptionsCreate()).get()));

    auto udp = pb::adopt(inUdpOptionsCreate());
    // UDP options have a single store form without a full switch; with no port range set, it is
    // empty.
    EXPECT_EQ(json(pb::adopt(inUdpOptionsStore(udp.get())).get()), "{}");
    // The largest value allowed for both members, which have to survive the round trip unchanged.
    inUdpOptionsSetPortRange(udp.ptr(), pb::adopt(inUdpPortRangeCreate(65535, 65535)).get());
    auto back = pb::adopt(inUdpOptionsRestore(pb::adopt(inUdpOptionsStore(udp.get())).get()));
    EXPECT_TRUE(inUdpOptionsEquals(back.get(), udp.get()));
}

// A range needs both members, a first port from 1 to 65535 and a count from 0 to 65535. Each is
// checked alone and not their sum: 65535 with a count of 65535 is accepted although it reaches
// past the last port. A count of 0 is valid too.
TEST(InOptionsTest, PortRanges)
{
    const struct {
        const char *store;
        bool accepted;
    } cases[] = {
        {"{\"firstPort\":\"0\",\"count\":\"10\"}", false},     {"{\"firstPort\":\"5060\",\"count\":\"65536\"}", false},
        {"{\"firstPort\":\"65535\",\"count\":\"65535\"}", true}, {"{\"firstPort\":\"1\",\"count\":\"0\"}", true},
        {"{\"firstPort\":\"65536\",\"count\":\"1\"}", false},   {"{\"firstPort\":\"5060\",\"count\":\"-1\"}", false},
        {"{\"firstPort\":\"5060\"}", false},                    {"{\"firstPort\":\"x\",\"count\":\"1\"}", false},
    };
    for (const auto &c : cases) {
        auto store = storeFromJson(c.store);
        // TryRestore answers null for a bad store instead of aborting as Create does. TCP and UDP
        // ranges read the same store, so they must agree on each case.
        EXPECT_EQ(pb::adopt(inTcpPortRangeTryRestore(store.get())).get() != nullptr, c.accepted) << c.store;
        EXPECT_EQ(pb::adopt(inUdpPortRangeTryRestore(store.get())).get() != nullptr, c.accepted) << c.store;
    }
    auto range = pb::adopt(inTcpPortRangeCreate(10000, 100));
    // The second reference makes the range shared, so the setter below works on a copy: range
    // moves to 20000 and keeps its count of 100, while shared stays at 10000.
    auto shared = pb::retain(range.get());
    inTcpPortRangeSetFirstPort(range.ptr(), 20000);
    EXPECT_EQ(inTcpPortRangeFirstPort(range.get()), 20000);
    EXPECT_EQ(inTcpPortRangeCount(range.get()), 100);
    EXPECT_EQ(inTcpPortRangeFirstPort(shared.get()), 10000);
    EXPECT_EQ(intest::show(inTcpPortRangeObj(range.get())), "firstPort=20000, count=100");
    auto udp = pb::adopt(inUdpPortRangeCreate(5060, 2));
    inUdpPortRangeSetCount(udp.ptr(), 0);
    EXPECT_EQ(intest::show(inUdpPortRangeObj(udp.get())), "firstPort=5060, count=0");
    // The first port is compared first and the count decides a tie. Against 20000/100, the range
    // 5/9 is lower by its port and 20000/99 by its count.
    EXPECT_LT(inTcpPortRangeCompare(pb::adopt(inTcpPortRangeCreate(5, 9)).get(), range.get()), 0);
    EXPECT_LT(inTcpPortRangeCompare(pb::adopt(inTcpPortRangeCreate(20000, 99)).get(), range.get()), 0);
}

TEST(InOptionsTest, Flags)
{
    EXPECT_EQ(inFlagsFromString(str("IN_FLAG_NONE").get()), 0);
    EXPECT_EQ(inFlagsFromString(str(" IN_FLAG_LOOPBACK_ONLY ").get()), IN_FLAG_LOOPBACK_ONLY);
    // Unknown bits are ignored when naming flags: -1 has all bits set and yields the single known
    // name.
    EXPECT_EQ(intest::text(inFlagsToString(-1)), "IN_FLAG_LOOPBACK_ONLY");
    EXPECT_EQ(intest::text(inFlagsToString(0)), "");
    // 6 holds just the two bits above the known one, so nothing is left of it.
    EXPECT_EQ(inFlagsNormalize(6), 0);
    auto options = pb::adopt(inOptionsCreate());
    // The setter masks unknown bits instead of aborting, unlike the address version setter, which
    // rejects a value out of range.
    inOptionsSetFlags(options.ptr(), 0xff);
    EXPECT_EQ(inOptionsFlags(options.get()), IN_FLAG_LOOPBACK_ONLY);
}

TEST(InOptionsTest, CompareAndCopyOnWrite)
{
    auto a = pb::adopt(inOptionsCreate());
    auto b = pb::retain(a.get());
    // Both names refer to one object until this edit, which gives b its own copy and leaves a
    // without an interface.
    inOptionsSetInterface(b.ptr(), str("va").get());
    EXPECT_FALSE(inOptionsHasInterface(a.get()));
    EXPECT_EQ(intest::text(inOptionsInterface(b.get())), "va");
    // No interface orders before any, and the flags come first.
    EXPECT_LT(inOptionsCompare(a.get(), b.get()), 0);
    // The flags outrank the interface: a now has the higher flags and sorts after b, although it
    // still has no interface. They are reset below so that a can serve as the plain default for
    // the comparisons with c.
    inOptionsSetFlags(a.ptr(), IN_FLAG_LOOPBACK_ONLY);
    EXPECT_GT(inOptionsCompare(a.get(), b.get()), 0);
    inOptionsSetFlags(a.ptr(), 0);
    // Explicit defaults differ from the default mark.
    auto c = pb::adopt(inOptionsCreate());
    // The DNS options set here hold nothing but defaults, so the difference can come from the mark
    // alone. Setting it back to default restores equality.
    inOptionsSetDnsOptions(c.ptr(), pb::adopt(inDnsOptionsCreate()).get());
    EXPECT_FALSE(inOptionsEquals(c.get(), a.get()));
    inOptionsSetDnsOptionsDefault(c.ptr());
    EXPECT_TRUE(inOptionsEquals(c.get(), a.get()));
    inOptionsSetAddressVersion(c.ptr(), IN_ADDRESS_VERSION_4);
    EXPECT_TRUE(inOptionsHasAddressVersion(c.get()));
    // Set and deleted again, as are the address and network below, so the last comparison shows
    // that a deletion leaves no trace.
    inOptionsDelAddressVersion(c.ptr());
    inOptionsSetAddress(c.ptr(), intest::address("192.0.2.1").get());
    inOptionsSetNetwork(c.ptr(), pb::adopt(inNetworkTryCreateFromString(str("192.0.2.0/24").get())).get());
    EXPECT_TRUE(inOptionsHasAddress(c.get()) && inOptionsHasNetwork(c.get()));
    inOptionsDelAddress(c.ptr());
    inOptionsDelNetwork(c.ptr());
    EXPECT_TRUE(inOptionsEquals(c.get(), a.get()));
}

/* An edit of shared options works on a copy that keeps every other field. */
TEST(InOptionsTest, CopyOnWriteKeepsEveryField)
{
    // -1 stands for the version left unset, so the copy must carry over that state as well as both
    // real versions.
    for (const PB_INT version : {(PB_INT)-1, IN_ADDRESS_VERSION_4, IN_ADDRESS_VERSION_6}) {
        SCOPED_TRACE(version);
        auto a = pb::adopt(inOptionsCreate());
        if (version != -1) inOptionsSetAddressVersion(a.ptr(), version);
        inOptionsSetAddress(a.ptr(), intest::address("2001:db8::7").get());
        inOptionsSetFlags(a.ptr(), IN_FLAG_LOOPBACK_ONLY);
        auto b = pb::retain(a.get());
        inOptionsSetInterface(b.ptr(), str("va").get());
        // Without two distinct objects, the comparison below would set an object against itself
        // and prove nothing.
        ASSERT_NE(a.get(), b.get());
        EXPECT_EQ(inOptionsAddressVersion(b.get()), version);
        // The interface was the one difference between them; once it is gone, whatever still
        // differs was lost or changed by the copy.
        inOptionsDelInterface(b.ptr());
        EXPECT_TRUE(inOptionsEquals(a.get(), b.get()));
    }
}

/* Options with every field chosen at random, settings explicit or default. */
pb::Ref<inOptions> randomOptions(std::mt19937_64 &rng)
{
    // Yields 0 to n - 1, so n must be above zero. pick(2) serves as a coin toss: in the conditions
    // it decides whether a setting becomes explicit or keeps its default mark.
    auto pick = [&](int n) { return (int)(rng() % (uint64_t)n); };
    auto options = pb::adopt(inOptionsCreate());
    // Raw random bits are fine here because the setter keeps just the known flag.
    inOptionsSetFlags(options.ptr(), (PB_INT)rng());
    if (pick(2)) inOptionsSetInterface(options.ptr(), str("if" + std::to_string(pick(100))).get());
    const char *networks[] = {"192.0.2.0/24", "198.51.100.0/24", "2001:db8::/32", "0.0.0.0/0"};
    if (pick(2)) inOptionsSetNetwork(options.ptr(), pb::adopt(inNetworkTryCreateFromString(str(networks[pick(4)]).get())).get());
    // 0 and 1 are the valid versions; 2 would abort. Version, network and address are drawn
    // independently, so an IPv4 network may meet an IPv6 address, and the store has to carry such
    // a mix too.
    if (pick(2)) inOptionsSetAddressVersion(options.ptr(), pick(2));
    const char *addresses[] = {"192.0.2.1", "::1", "fe80::1", "2001:db8::7"};
    if (pick(2)) inOptionsSetAddress(options.ptr(), intest::address(addresses[pick(4)]).get());
    if (pick(2)) {
        auto dns = pb::adopt(inDnsOptionsCreate());
        // DNS durations may be 0, unlike the TCP times further down, which start at 1 because
        // their setters abort on 0.
        if (pick(2)) inDnsOptionsSetMaxBlockDuration(dns.ptr(), pick(100000));
        if (pick(2)) inDnsOptionsSetDisableQueryAddresses(dns.ptr(), pick(2));
        if (pick(2)) inDnsOptionsSetDisableQueryDomainNames(dns.ptr(), pick(2));
        if (pick(2)) inDnsOptionsSetDisableQuerySrv(dns.ptr(), pick(2));
        if (pick(2)) inDnsOptionsSetCacheTimeout(dns.ptr(), pick(100000));
        if (pick(2)) inDnsOptionsSetNegativeCacheTimeout(dns.ptr(), pick(100000));
        if (pick(2)) inDnsOptionsSetTweakWindowsBypassCache(dns.ptr(), pick(2));
        // Runs even when none of the tosses above hit, which gives explicit options full of
        // defaults, the case that an empty sub-store has to preserve.
        inOptionsSetDnsOptions(options.ptr(), dns.get());
    }
    if (pick(2)) {
        auto tcp = pb::adopt(inTcpOptionsCreate());
        // Covers the whole accepted span: first ports 1 to 65535 and counts 0 to 65535.
        if (pick(2)) inTcpOptionsSetPortRange(tcp.ptr(), pb::adopt(inTcpPortRangeCreate(1 + pick(65535), pick(65536))).get());
        if (pick(2)) inTcpOptionsSetBlacklistEnabled(tcp.ptr(), pick(2));
        if (pick(2)) inTcpOptionsSetBlacklistTimeout(tcp.ptr(), 1 + pick(1000000));
        if (pick(2)) inTcpOptionsSetBlacklistGranularity(tcp.ptr(), 1 + pick(1000000));
        if (pick(2)) inTcpOptionsSetKeepAliveEnabled(tcp.ptr(), pick(2));
        if (pick(2)) inTcpOptionsSetKeepAliveTime(tcp.ptr(), 1 + pick(1000000));
        inOptionsSetTcpOptions(options.ptr(), tcp.get());
    }
    if (pick(2)) {
        auto udp = pb::adopt(inUdpOptionsCreate());
        if (pick(2)) inUdpOptionsSetPortRange(udp.ptr(), pb::adopt(inUdpPortRangeCreate(1 + pick(65535), pick(65536))).get());
        inOptionsSetUdpOptions(options.ptr(), udp.get());
    }
    return options;
}

TEST(InOptionsTest, RandomStoreRestore)
{
    // 500 options take about half a second under ASan; raise the count to sweep further.
    std::mt19937_64 rng(44);
    for (int i = 0; i < 500; i++) {
        auto options = randomOptions(rng);
        auto store = pb::adopt(inOptionsStore(options.get(), PB_FALSE));
        auto back = pb::adopt(inOptionsRestore(store.get()));
        // The short form omits default settings, so the marks survive the round trip and plain
        // equality holds. On a failure the store is printed.
        ASSERT_TRUE(inOptionsEquals(back.get(), options.get())) << json(store.get());
        // A full store marks every setting explicit; it then stays what it is.
        auto full = pb::adopt(inOptionsStore(options.get(), PB_TRUE));
        auto fullBack = pb::adopt(inOptionsRestore(full.get()));
        // Compared as text and not with Equals, since settings that were default in the original
        // are explicit after a full restore.
        ASSERT_EQ(json(pb::adopt(inOptionsStore(fullBack.get(), PB_TRUE)).get()), json(full.get()));
    }
}

// The setters and constructors abort on what a restore skips: a blacklist timeout of 0 ends the
// process here but is dropped from a store. Each check expects the report to name the source file
// and the failed condition, so a death for another reason does not pass.
TEST(InOptionsDeathTest, Preconditions)
{
    auto options = pb::adopt(inOptionsCreate());
    EXPECT_DEATH(inOptionsSetAddressVersion(options.ptr(), 2),
                 pbtest::abortReport("source/in/stack/in_options", "IN_ADDRESS_VERSION_OK( version )"));
    EXPECT_DEATH(inOptionsSetInterface(options.ptr(), nullptr), pbtest::abortReport("source/in/stack/in_options", "identifier"));
    EXPECT_DEATH(inOptionsRestore(nullptr), pbtest::abortReport("source/in/stack/in_options", "store"));
    EXPECT_DEATH(inFlagsFromString(nullptr), pbtest::abortReport("source/in/base/in_flags", "pbs"));
    auto tcp = pb::adopt(inTcpOptionsCreate());
    const std::string tcpFile = "source/in/tcp/in_tcp_options";
    EXPECT_DEATH(inTcpOptionsSetBlacklistTimeout(tcp.ptr(), 0), pbtest::abortReport(tcpFile, "timeout > 0"));
    EXPECT_DEATH(inTcpOptionsSetBlacklistGranularity(tcp.ptr(), -1), pbtest::abortReport(tcpFile, "granularity > 0"));
    EXPECT_DEATH(inTcpOptionsSetKeepAliveTime(tcp.ptr(), 0), pbtest::abortReport(tcpFile, "milliseconds > 0"));
    // The limits are probed one step outside: ports 0 and 65536, a count of 65536 and, through the
    // setter, a count of -1. Constructor and setter enforce the same condition on the count.
    EXPECT_DEATH(inTcpPortRangeCreate(0, 1),
                 pbtest::abortReport("source/in/tcp/in_tcp_port_range", "IN_TCP_PORT_OK( firstPort )"));
    EXPECT_DEATH(inUdpPortRangeCreate(65536, 1),
                 pbtest::abortReport("source/in/udp/in_udp_port_range", "IN_UDP_PORT_OK( firstPort )"));
    EXPECT_DEATH(inTcpPortRangeCreate(1, 65536),
                 pbtest::abortReport("source/in/tcp/in_tcp_port_range", "count >= 0 && count <= 65535"));
    auto range = pb::adopt(inUdpPortRangeCreate(1, 1));
    EXPECT_DEATH(inUdpPortRangeSetCount(range.ptr(), -1),
                 pbtest::abortReport("source/in/udp/in_udp_port_range", "count >= 0 && count <= 65535"));
}

}  // namespace

}  // namespace in_options_test
