/* Static maps whose host is a name, looked up through the stub DNS server and the bind-mounted
   /etc/hosts of the test's own namespaces (in_dns_stub_fixture.h): the first address of the local
   address's version, the look-up's failures, a slow answer awaited, and a map freed while its
   look-up is pending. Run alone with:
   ZN_IN_NETNS=1 unshare --mount --net build/test/bin/zentrelad-in-test --gtest_filter='InMapStatic*Netns*' */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tr/support/tr_recording_backend.h"
#include "../imp/in_dns_stub_fixture.h"
#include "../in_test_support.h"
#include "in_map_static_test_support.h"
#include "in/stack/in_options.h"
#include "in/dns/in_dns_query_addresses.h"
#include "in/dns/in_dns_query_addresses_imp_private.h"
#include "in/map_static/in_map_static_map_tcp.h"
#include "in/map_static/in_map_static_map_udp.h"
#include "in/stack/in_stack_private.h"
#include "support/pb_test_support.h"

namespace in_map_static_map_netns_test {
namespace {

using intest::str;
using intest::mapstatic::matching;
using intest::mapstatic::options;
using intest::mapstatic::resultName;
using intest::mapstatic::streamLines;

class InMapStaticMapNetnsTest : public indnsstub::StubDnsNetnsTest {};

pb::Ref<inStack> ipStack()
{
    auto store = intest::storeFromJson("{}");
    return pb::adopt(inStackCreate(pb::adopt(inOptionsRestore(store.get())).get(), nullptr));
}

pb::Ref<inMapStaticStack> staticStack(const std::string &json)
{
    return pb::adopt(inMapStaticStackCreate(options(json).get(), nullptr));
}

bool ended(inMapStaticMapTcp *map)
{
    return indnsstub::waitEnd(map, inMapStaticMapTcpEndAddSignalable, inMapStaticMapTcpEndDelSignalable);
}

/* The first address of that version in the stack's own result for the name, as the map must
   choose it: the look-up is shared, so both read the same vector. */
std::string firstOfVersion(inStack *stack, const char *name, PB_INT version)
{
    auto query = pb::adopt(inDnsQueryAddressesCreate(stack, str(name).get(), nullptr));
    for (PB_INT i = 0; i < inDnsQueryAddressesAddressesLength(query.get()); i++) {
        auto address = pb::adopt(inDnsQueryAddressesAddressAt(query.get(), i));
        if (inAddressVersion(address.get()) == version) return intest::show(address.get());
    }
    return "(none)";
}

TEST_F(InMapStaticMapNetnsTest, NamesResolveToTheFirstAddressOfTheLocalVersion)
{
    struct Case {
        const char *host, *local;
        const char *result;
        const char *port;  // the mapped port, "" when nothing is mapped
    } cases[] = {
        // Both of /etc/hosts: the one of the local address's version, whatever their order.
        {"hostsdual.test", "10.0.0.5", "IN_MAP_STATIC_MAP_RESULT_MAPPED", "5061"},
        {"hostsdual.test", "2001:db8::5", "IN_MAP_STATIC_MAP_RESULT_MAPPED", "5061"},
        // Two A records and one AAAA record from the stub; the TCP mapping moves the port.
        {"dual.test", "10.0.0.5", "IN_MAP_STATIC_MAP_RESULT_MAPPED", "6061"},
        {"missing.test", "10.0.0.5", "IN_MAP_STATIC_MAP_RESULT_ERROR_DNS", ""},
        {"v6only.test", "10.0.0.5", "IN_MAP_STATIC_MAP_RESULT_ERROR_IN_ADDRESS_VERSION", ""},
    };
    auto in = ipStack();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " for " + c.local);
        const std::string json = std::string(R"({"host":")") + c.host +
                                 R"(","tcpPortMappings":[{"portRange":{"firstPort":5060,"count":2},)" +
                                 (std::string(c.host) == "dual.test" ? R"("offset":1000}]})" : R"("offset":0}]})");
        auto stack = staticStack(json);
        trtest::RecordingBackend rec(0);
        auto local = pb::adopt(inTcpAddressCreate(intest::address(c.local).get(), 5061));
        auto map = pb::adopt(inMapStaticMapTcpCreate(stack.get(), in.get(), local.get(), nullptr));
        ASSERT_TRUE(ended(map.get()));
        EXPECT_EQ(resultName(inMapStaticMapTcpResult(map.get())), c.result);
        auto mapped = pb::adopt(inMapStaticMapTcpMappedLocalAddress(map.get()));
        if (*c.port) {
            const PB_INT version = inAddressVersion(intest::address(c.local).get());
            const std::string address = firstOfVersion(in.get(), c.host, version);
            EXPECT_EQ(intest::show(inTcpAddressObj(mapped.get())),
                      (version == IN_ADDRESS_VERSION_6 ? "[" + address + "]" : address) + ":" + c.port);
        } else {
            EXPECT_FALSE(mapped);
        }
        map.reset();
        const auto lines = rec.take();
        std::string idx;
        const auto own = streamLines(lines, "IN_MAP_STATIC_MAP_TCP", &idx);
        EXPECT_EQ(matching(own, "message " + idx + " [in___MapStaticMapImpStateQuery()] inDnsQueryAddressesEnd(): true")
                      .size(),
                  1u);
        const bool dnsError = std::string(c.result) == "IN_MAP_STATIC_MAP_RESULT_ERROR_DNS";
        EXPECT_EQ(
            matching(own, "message " + idx + " [in___MapStaticMapImpStateQuery()] inDnsQueryAddressesError(): true")
                .size(),
            dnsError ? 1u : 0u);
        EXPECT_EQ(matching(own, "setProperty " + idx + " trNotable=true").size(), *c.port ? 0u : 1u);
        EXPECT_EQ(matching(own, "setProperty " + idx + " inMapStaticMapResult=\"" + c.result + "\"").size(), 1u);
    }
}

/* The resolver gives IPv4 addresses first; a look-up ended here, before its slow answer comes,
   puts an IPv6 address before the IPv4 one. The answer comes half a second after the question:
   an attempt the load held up longer is tried again on a new stack. */
TEST_F(InMapStaticMapNetnsTest, AddressOfTheLocalVersionAfterOneOfTheOther)
{
    for (int attempt = 1;; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const int answered = answers("A", "slow-a1.test");
        auto in = ipStack();
        auto stack = staticStack(R"({"host":"slow-a1.test"})");
        auto shared = pb::adopt(in___StackDnsQueryAddresses(in.get(), str("slow-a1.test").get(), nullptr));
        auto local = pb::adopt(inTcpAddressCreate(intest::address("198.51.100.5").get(), 5061));
        auto map = pb::adopt(inMapStaticMapTcpCreate(stack.get(), in.get(), local.get(), nullptr));
        const bool early = inMapStaticMapTcpHasResult(map.get());
        auto addresses = pb::adopt(pbVectorCreate());
        for (const char *text : {"2001:db8::99", "192.0.2.99", "192.0.2.98"})
            pbVectorAppendObj(addresses.ptr(), inAddressObj(intest::address(text).get()));
        in___DnsQueryAddressesImpEndSet(shared.get(), addresses.get());
        if (answers("A", "slow-a1.test") > answered) {
            ASSERT_LT(attempt, 5) << "each answer came before the look-up was ended here";
            continue;
        }
        EXPECT_FALSE(early);
        ASSERT_TRUE(ended(map.get()));
        EXPECT_EQ(intest::show(inTcpAddressObj(pb::adopt(inMapStaticMapTcpMappedLocalAddress(map.get())).get())),
                  "192.0.2.99:5061");
        break;
    }
}

/* Two maps share one slow look-up. Until it answers neither has a result; the options changed
   meanwhile do not reach them; the map freed meanwhile runs no step when the answer comes (its
   stream says so, and the leak checker and the module's unload see it go). The answer comes 1.5 s
   after the question: an attempt the load held up longer is tried again on new stacks. */
TEST_F(InMapStaticMapNetnsTest, SlowAnswerAwaitedAndAMapFreedMeanwhile)
{
    for (int attempt = 1;; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const int answered = answers("A", "slow-map.test");
        auto in = ipStack();
        auto stack = staticStack(R"({"host":"slow-map.test"})");
        trtest::RecordingBackend rec(0);
        auto tcpLocal = pb::adopt(inTcpAddressCreate(intest::address("198.51.100.5").get(), 5061));
        auto udpLocal = pb::adopt(inUdpAddressCreate(intest::address("198.51.100.5").get(), 5062));
        auto kept = pb::adopt(inMapStaticMapTcpCreate(stack.get(), in.get(), tcpLocal.get(), nullptr));
        auto freed = pb::adopt(inMapStaticMapUdpCreate(stack.get(), in.get(), udpLocal.get(), nullptr));
        // The kept map's end, result and mapped address, the freed one's result.
        const std::vector<PB_INT> early = {inMapStaticMapTcpEnd(kept.get()), inMapStaticMapTcpHasResult(kept.get()),
                                           inMapStaticMapTcpResult(kept.get()),
                                           inMapStaticMapTcpHasMappedLocalAddress(kept.get()),
                                           inMapStaticMapUdpHasResult(freed.get()), inMapStaticMapUdpResult(freed.get())};
        inMapStaticStackSetOptions(stack.get(), pb::adopt(inMapStaticOptionsCreate()).get());
        freed.reset();
        if (answers("A", "slow-map.test") > answered) {
            ASSERT_LT(attempt, 5) << "each answer came before the map was freed";
            ASSERT_TRUE(ended(kept.get()));
            continue;
        }
        EXPECT_EQ(early, (std::vector<PB_INT>{0, 0, -1, 0, 0, -1}));

        ASSERT_TRUE(ended(kept.get()));
        EXPECT_EQ(resultName(inMapStaticMapTcpResult(kept.get())), "IN_MAP_STATIC_MAP_RESULT_MAPPED");
        EXPECT_EQ(intest::show(inTcpAddressObj(pb::adopt(inMapStaticMapTcpMappedLocalAddress(kept.get())).get())),
                  "192.0.2.31:5061");
        EXPECT_GE(questions("A", "slow-map.test"), 1);

        const auto lines = rec.lines();
        std::string keptIdx, freedIdx;
        const auto keptLines = streamLines(lines, "IN_MAP_STATIC_MAP_TCP", &keptIdx);
        const auto freedLines = streamLines(lines, "IN_MAP_STATIC_MAP_UDP", &freedIdx);
        ASSERT_FALSE(keptIdx.empty() || freedIdx.empty()) << ::testing::PrintToString(lines);
        const std::string queryEnd = " [in___MapStaticMapImpStateQuery()] inDnsQueryAddressesEnd(): true";
        EXPECT_EQ(matching(keptLines, "message " + keptIdx + queryEnd).size(), 1u);
        EXPECT_EQ(matching(freedLines, "message " + freedIdx + queryEnd).size(), 0u);
        EXPECT_EQ(matching(freedLines, "message " + freedIdx + " [in___MapStaticMapImpHalt()]").size(), 1u);
        EXPECT_EQ(matching(freedLines, "setProperty " + freedIdx + " inMapStaticMapResult=").size(), 0u);
        break;
    }
}

}  // namespace
}  // namespace in_map_static_map_netns_test
