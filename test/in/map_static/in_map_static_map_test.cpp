/* The static map stack and static map resolution without the network: literal hosts, the
   results that need no look-up, the trace a map writes, the snapshot of the stack's options and
   the aborts. The look-ups through a stub DNS server are in in_map_static_map_netns_test.cpp. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tr/support/tr_recording_backend.h"
#include "../in_test_support.h"
#include "in_map_static_test_support.h"
#include "in/stack/in_options.h"
#include "in/map_static/in_map_static_map_private.h"
#include "in/map_static/in_map_static_map_tcp.h"
#include "in/map_static/in_map_static_map_udp.h"
#include "in/map_static/in_map_static_stack.h"
#include "support/pb_test_support.h"
#include "tr/tr_stream.h"

namespace in_map_static_map_test {

namespace {

using intest::str;
using intest::mapstatic::matching;
using intest::mapstatic::options;
using intest::mapstatic::resultName;
using intest::mapstatic::streamIndex;
using intest::mapstatic::streamLines;

/* How the recording backend shows a stream configuration of this options' store. */
std::string configurationText(inMapStaticOptions *opts)
{
    // The backend must be running before the stream is made, since it shows only what is written
    // while it records.
    trtest::RecordingBackend rec(0);
    auto stream = pb::adopt(trStreamCreateCstr("REFERENCE", -1));
    trStreamSetConfiguration(stream.get(), pb::adopt(inMapStaticOptionsStore(opts)).get());
    const auto lines = matching(rec.lines(), " trConfiguration=");
    // The text is cut from the first "=" on, because what stands before it holds the stream's
    // index, which differs between this reference stream and the stream it is compared with. The
    // last line wins if there are several, and no line at all gives an empty text.
    return lines.empty() ? "" : lines.back().substr(lines.back().find('='));
}

TEST(InMapStaticStackTest, OptionsAndStreamConfigurationFollowEachOther)
{
    // The two options differ in host and in mappings, so each recorded configuration can be told
    // from the other.
    auto first = options(
        R"({"host":"192.0.2.10","tcpPortMappings":[{"portRange":{"firstPort":5060,"count":10},"offset":1000}]})");
    auto second = options(R"({"host":"map.test"})");
    // Both reference texts are taken before the test's own backend starts, which keeps the
    // REFERENCE streams out of its recording.
    const std::string firstText = configurationText(first.get()), secondText = configurationText(second.get());
    // With equal texts the comparisons at the end could not show which options the stack had
    // written.
    ASSERT_NE(firstText, secondText);

    trtest::RecordingBackend rec(0);
    auto caller = pb::adopt(trStreamCreateCstr("CALLER", -1));
    auto anchor = pb::adopt(trAnchorCreate(caller.get(), 9));
    auto stack = pb::adopt(inMapStaticStackCreate(first.get(), anchor.get()));
    // Pointers are compared, not contents: the stack hands back the very object it was given. The
    // getter's reference is adopted so that it is released at the end of the statement.
    EXPECT_EQ(pb::adopt(inMapStaticStackOptions(stack.get())).get(), first.get());

    inMapStaticStackSetOptions(stack.get(), second.get());
    EXPECT_EQ(pb::adopt(inMapStaticStackOptions(stack.get())).get(), second.get());
    // The setter takes the caller's value as it is: a later edit of the caller's variable is a copy.
    inMapStaticOptionsDelHost(second.ptr());
    // The options are read from the stack again because second now refers to the edited copy
    // without a host. A host still present here shows that the edit did not reach the stack's
    // value.
    EXPECT_TRUE(inMapStaticOptionsHasHost(pb::adopt(inMapStaticStackOptions(stack.get())).get()));

    // This anchor is completed after creation, so its link has to come from the call below and not
    // from the create call.
    auto other = pb::adopt(trStreamCreateCstr("OTHER", -1));
    inMapStaticStackTraceCompleteAnchor(stack.get(), pb::adopt(trAnchorCreate(other.get(), 18)).get());

    // The stack's own lines: a stream of an earlier test, still alive when the backend started,
    // may have had the same indexes and links.
    const auto all = rec.lines();
    // streamLines fills idx with the index of the stream of that title. It stays empty if none was
    // recorded, and the searches below would then look for the wrong text, hence the assertion on
    // it.
    std::string idx;
    const auto lines = streamLines(all, "IN_MAP_STATIC_STACK", &idx);
    const std::string callerIdx = streamIndex(all, "CALLER"), otherIdx = streamIndex(all, "OTHER");
    ASSERT_FALSE(idx.empty()) << ::testing::PrintToString(all);
    const auto configurations = matching(lines, "setProperty " + idx + " trConfiguration=");
    // An assertion and not an expectation, as both entries are indexed next. Two lines are due:
    // one from the create call and one from the setter.
    ASSERT_EQ(configurations.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(configurations[0].substr(configurations[0].find('=')), firstText);
    EXPECT_EQ(configurations[1].substr(configurations[1].find('=')), secondText);
    // Flags 9 make a forward link from the anchor's stream, flags 18 a backward one towards it.
    EXPECT_EQ(matching(lines, "setLink " + callerIdx + " - " + idx + " - 1").size(), 1u)
        << ::testing::PrintToString(lines);
    // The order of the two indexes is the opposite of the link above: here the stack's stream
    // comes first and the anchor's second.
    EXPECT_EQ(matching(lines, "setLink " + idx + " - " + otherIdx + " - 2").size(), 1u)
        << ::testing::PrintToString(lines);
}

// The IP stack is only an argument the maps need here: hosts are literals or absent, so no map
// asks it for a look-up.
pb::Ref<inStack> ipStack()
{
    auto store = intest::storeFromJson(R"({"flags":"IN_FLAG_LOOPBACK_ONLY"})");
    return pb::adopt(inStackCreate(pb::adopt(inOptionsRestore(store.get())).get(), nullptr));
}

/* The outcome of a map as one text: result, mapped address, whether it ended. */
template <class Map>
std::string outcome(Map *map, PB_INT (*result)(Map *), PB_BOOL (*hasResult)(Map *), PB_BOOL (*end)(Map *),
                    pbObj *mappedAddress, PB_BOOL hasMapped)
{
    // The function takes over the caller's reference to the mapped address and releases it on
    // return, so a caller passes a getter's result straight in and must not release it again.
    auto mapped = pb::adopt(mappedAddress);
    // -1 stands for "no result yet". The result, the has-result flag and the end flag have to
    // agree on it, so a map that failed counts as ended just like one that was mapped.
    const PB_INT r = result(map);
    EXPECT_EQ(hasResult(map), r != -1);
    EXPECT_EQ(end(map), r != -1);
    EXPECT_EQ(hasMapped, mapped.get() != nullptr);
    // A missing address is shown as "(null)", so a failed map reads for example
    // "IN_MAP_STATIC_MAP_RESULT_ERROR_HOST (null)".
    return resultName(r) + " " + intest::show(mapped.get());
}

std::string tcpOutcome(inMapStaticMapTcp *map)
{
    // The getter's new reference passes through the cast to pbObj into outcome, which releases it.
    // A failed map gives null here, and that has to survive the cast.
    return outcome(map, inMapStaticMapTcpResult, inMapStaticMapTcpHasResult, inMapStaticMapTcpEnd,
                   inTcpAddressObj(inMapStaticMapTcpMappedLocalAddress(map)),
                   inMapStaticMapTcpHasMappedLocalAddress(map));
}

std::string udpOutcome(inMapStaticMapUdp *map)
{
    return outcome(map, inMapStaticMapUdpResult, inMapStaticMapUdpHasResult, inMapStaticMapUdpEnd,
                   inUdpAddressObj(inMapStaticMapUdpMappedLocalAddress(map)),
                   inMapStaticMapUdpHasMappedLocalAddress(map));
}

// A fragment without braces, so that a case can put a host before it or leave the host out. For
// local port 5061 the TCP range 6000 to 6009 misses, while the UDP range 5060 to 5069 holds it and
// gives 5061 + 1000 = 6061.
const char *const kMappings = R"("tcpPortMappings":[{"portRange":{"firstPort":6000,"count":10},"offset":1}],)"
                              R"("udpPortMappings":[{"portRange":{"firstPort":5060,"count":10},"offset":1000}])";

/* Every map ends inside its create call when the host needs no look-up; the result's name is in
   the stream, which is notable exactly when the map failed. */
TEST(InMapStaticMapTest, OutcomesWithoutALookUp)
{
    // Every case uses local port 5061. Without mappings the port is kept; with mappings it must
    // lie in a range, or the result is ERROR_PORT. A missing host is reported first: the TCP map
    // that has neither a host nor a fitting range gives ERROR_HOST. In the last case the TCP port
    // is 5061 - 5060 = 1, while the UDP map, which has no mappings of its own, stays at 5061.
    struct Case {
        const char *what;
        std::string options;
        const char *local;
        const char *tcp, *udp;  // the outcomes of a TCP and a UDP map on that local address
    } cases[] = {
        {"literal host, no mappings", R"({"host":"192.0.2.10"})", "10.0.0.5",
         "IN_MAP_STATIC_MAP_RESULT_MAPPED 192.0.2.10:5061", "IN_MAP_STATIC_MAP_RESULT_MAPPED 192.0.2.10:5061"},
        {"IPv6 local address, IPv4 host", R"({"host":"192.0.2.10"})", "2001:db8::5",
         "IN_MAP_STATIC_MAP_RESULT_ERROR_IN_ADDRESS_VERSION (null)",
         "IN_MAP_STATIC_MAP_RESULT_ERROR_IN_ADDRESS_VERSION (null)"},
        {"IPv6 host", R"({"host":"2001:db8::10"})", "2001:db8::5",
         "IN_MAP_STATIC_MAP_RESULT_MAPPED [2001:DB8::10]:5061", "IN_MAP_STATIC_MAP_RESULT_MAPPED [2001:DB8::10]:5061"},
        {"no host", R"({})", "10.0.0.5", "IN_MAP_STATIC_MAP_RESULT_ERROR_HOST (null)",
         "IN_MAP_STATIC_MAP_RESULT_ERROR_HOST (null)"},
        {"no host, mappings that hold no port", std::string(R"({)") + kMappings + "}", "10.0.0.5",
         "IN_MAP_STATIC_MAP_RESULT_ERROR_HOST (null)", "IN_MAP_STATIC_MAP_RESULT_ERROR_HOST (null)"},
        {"TCP mappings miss the port, UDP ones hold it", std::string(R"({"host":"192.0.2.10",)") + kMappings + "}",
         "10.0.0.5", "IN_MAP_STATIC_MAP_RESULT_ERROR_PORT (null)", "IN_MAP_STATIC_MAP_RESULT_MAPPED 192.0.2.10:6061"},
        {"a mapping past the ring's end",
         R"({"host":"192.0.2.10","tcpPortMappings":[{"portRange":{"firstPort":5000,"count":100},"offset":-5060}]})",
         "10.0.0.5", "IN_MAP_STATIC_MAP_RESULT_MAPPED 192.0.2.10:1", "IN_MAP_STATIC_MAP_RESULT_MAPPED 192.0.2.10:5061"},
    };
    auto in = ipStack();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new stack for each case, made before the backend starts so that its configuration is
        // not among the recorded lines.
        auto stack = pb::adopt(inMapStaticStackCreate(options(c.options.c_str()).get(), nullptr));
        trtest::RecordingBackend rec(0);
        {
            // The inner block frees both maps before the lines are taken. Without it the halt
            // messages expected below would not have been written yet.
            auto tcpLocal = pb::adopt(inTcpAddressCreate(intest::address(c.local).get(), 5061));
            auto tcp = pb::adopt(inMapStaticMapTcpCreate(stack.get(), in.get(), tcpLocal.get(), nullptr));
            EXPECT_EQ(tcpOutcome(tcp.get()), c.tcp);
            auto udpLocal = pb::adopt(inUdpAddressCreate(intest::address(c.local).get(), 5061));
            auto udp = pb::adopt(inMapStaticMapUdpCreate(stack.get(), in.get(), udpLocal.get(), nullptr));
            EXPECT_EQ(udpOutcome(udp.get()), c.udp);
        }
        const auto lines = rec.take();
        // The first element spells out std::pair because the list's type is deduced from it; bare
        // braces alone give the compiler no type.
        for (const auto &[title, expected] :
             {std::pair{"IN_MAP_STATIC_MAP_TCP", c.tcp}, {"IN_MAP_STATIC_MAP_UDP", c.udp}}) {
            SCOPED_TRACE(title);
            std::string idx;
            const auto own = streamLines(lines, title, &idx);
            ASSERT_FALSE(idx.empty()) << ::testing::PrintToString(lines);
            // The expected outcome is the result's name, a space and the address, so the part
            // before the first space is the name the trace must carry.
            const std::string result = std::string(expected).substr(0, std::string(expected).find(' '));
            EXPECT_EQ(matching(own, "setProperty " + idx + " inMapStaticMapResult=\"" + result + "\"").size(), 1u);
            const bool failed = result != "IN_MAP_STATIC_MAP_RESULT_MAPPED";
            // The count is checked for mapped maps too, so a property wrongly set on a success
            // also fails the case.
            EXPECT_EQ(matching(own, "setProperty " + idx + " trNotable=true").size(), failed ? 1u : 0u);
            EXPECT_EQ(matching(own, "message " + idx + " [in___MapStaticMapImpHalt()]").size(), 1u);
        }
    }
}

/* The stream of a TCP map, line by line: its properties, texts and links. */
TEST(InMapStaticMapTest, TraceOfAMappedTcpMap)
{
    auto in = ipStack();
    auto stack = pb::adopt(inMapStaticStackCreate(options(R"({"host":"192.0.2.10"})").get(), nullptr));
    trtest::RecordingBackend rec(0);
    auto caller = pb::adopt(trStreamCreateCstr("CALLER", -1));
    auto local = pb::adopt(inTcpAddressCreate(intest::address("10.0.0.5").get(), 5061));
    auto map = pb::adopt(
        inMapStaticMapTcpCreate(stack.get(), in.get(), local.get(), pb::adopt(trAnchorCreate(caller.get(), 9)).get()));
    auto other = pb::adopt(trStreamCreateCstr("OTHER", -1));
    // The map has already ended, yet its stream still accepts a link. That is why this link stands
    // after the result in the expected lines.
    inMapStaticMapTcpTraceCompleteAnchor(map.get(), pb::adopt(trAnchorCreate(other.get(), 9)).get());
    // Freeing the map writes the halt message, the last expected line, so it has to come before
    // the lines are taken.
    map.reset();
    const auto lines = rec.take();
    std::string idx;
    const auto own = streamLines(lines, "IN_MAP_STATIC_MAP_TCP", &idx);
    ASSERT_FALSE(idx.empty()) << ::testing::PrintToString(lines);
    const std::string callerIdx = streamIndex(lines, "CALLER"), otherIdx = streamIndex(lines, "OTHER");
    // The stack's and the IP stack's streams were made before the recording began.
    const std::vector<std::string> expected = {
        "setLink " + callerIdx + " - " + idx + " - 1",
        "setLink " + idx + " - ",
        "setLink " + idx + " - ",
        "setProperty " + idx + " inLocalTcpAddress=\"10.0.0.5:5061\"",
        "setProperty " + idx + " inLocalUdpAddress=\"null\"",
        "setProperty " + idx + " inLocalInAddress=\"10.0.0.5\"",
        "message " + idx + " [in___MapStaticMapImpStateNull()] host: 192.0.2.10",
        "message " + idx + " [in___MapStaticMapImpStateAddresses()] addresses: ",
        "setProperty " + idx + " inMappedLocalTcpAddress=\"192.0.2.10:5061\"",
        "setProperty " + idx + " inMapStaticMapResult=\"IN_MAP_STATIC_MAP_RESULT_MAPPED\"",
        "setLink " + otherIdx + " - " + idx + " - 1",
        "message " + idx + " [in___MapStaticMapImpHalt()]",
    };
    // The sizes are compared first, as the loop below uses one index for both vectors.
    ASSERT_EQ(own.size(), expected.size()) << ::testing::PrintToString(own);
    // rfind from position 0 tests for a prefix. The expected texts may therefore stop early, as
    // they do for the links to the two stacks, whose indexes are not known here, and for the
    // address list.
    for (size_t i = 0; i < own.size(); i++) EXPECT_EQ(own[i].rfind(expected[i], 0), 0u) << own[i];
}

/* A map keeps the options it was made with; maps made later take the new ones. */
TEST(InMapStaticMapTest, OptionsChangedAfterCreation)
{
    auto in = ipStack();
    auto stack = pb::adopt(inMapStaticStackCreate(options(R"({"host":"192.0.2.10"})").get(), nullptr));
    auto local = pb::adopt(inUdpAddressCreate(intest::address("10.0.0.5").get(), 5061));
    auto before = pb::adopt(inMapStaticMapUdpCreate(stack.get(), in.get(), local.get(), nullptr));
    inMapStaticStackSetOptions(stack.get(), options(R"({"host":"192.0.2.11"})").get());
    auto after = pb::adopt(inMapStaticMapUdpCreate(stack.get(), in.get(), local.get(), nullptr));
    // Options without a host come last: a map that read the stack's current options, and not its
    // own snapshot, would now show ERROR_HOST.
    inMapStaticStackSetOptions(stack.get(), options("{}").get());
    EXPECT_EQ(udpOutcome(before.get()), "IN_MAP_STATIC_MAP_RESULT_MAPPED 192.0.2.10:5061");
    EXPECT_EQ(udpOutcome(after.get()), "IN_MAP_STATIC_MAP_RESULT_MAPPED 192.0.2.11:5061");
    // The accessors give what the map was made with.
    EXPECT_EQ(pb::adopt(inMapStaticMapUdpStack(after.get())).get(), stack.get());
    // These are identity checks again, so a map must return the objects it was given and not equal
    // copies.
    EXPECT_EQ(pb::adopt(inMapStaticMapUdpInStack(after.get())).get(), in.get());
    EXPECT_EQ(pb::adopt(inMapStaticMapUdpLocalAddress(after.get())).get(), local.get());
}

/* The end signal of a map that ended in its create call fires for a signalable added later. */
TEST(InMapStaticMapTest, EndSignalOfAnEndedMap)
{
    auto in = ipStack();
    // Without a host the map ends with ERROR_HOST inside the create call, so the test also shows
    // that a failure asserts the end signal.
    auto stack = pb::adopt(inMapStaticStackCreate(options("{}").get(), nullptr));
    auto local = pb::adopt(inTcpAddressCreate(intest::address("10.0.0.5").get(), 5061));
    auto map = pb::adopt(inMapStaticMapTcpCreate(stack.get(), in.get(), local.get(), nullptr));
    auto fired = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
    inMapStaticMapTcpEndAddSignalable(map.get(), signalable.get());
    // There is no wait before this check: the signal has to be asserted by the time the add call
    // returns.
    EXPECT_TRUE(pbSignalAsserted(fired.get()));
    inMapStaticMapTcpEndDelSignalable(map.get(), signalable.get());
}

TEST(InMapStaticMapResultTest, NamesBothWays)
{
    // The loop relies on the results being consecutive numbers from MAPPED to ERROR_PORT. A result
    // added after ERROR_PORT would need the upper bound moved.
    for (PB_INT r = IN_MAP_STATIC_MAP_RESULT_MAPPED; r <= IN_MAP_STATIC_MAP_RESULT_ERROR_PORT; r++)
        EXPECT_EQ(inMapStaticMapResultFromString(pb::adopt(inMapStaticMapResultToString(r)).get()), r);
    // The round trip above would pass with any distinct names, so one name is checked letter by
    // letter.
    EXPECT_EQ(intest::text(inMapStaticMapResultToString(IN_MAP_STATIC_MAP_RESULT_ERROR_IN_ADDRESS_VERSION)),
              "IN_MAP_STATIC_MAP_RESULT_ERROR_IN_ADDRESS_VERSION");
    // The beginning of a valid name is not a match; an unknown text gives -1, the same value a map
    // without a result reports.
    EXPECT_EQ(inMapStaticMapResultFromString(str("IN_MAP_STATIC_MAP_RESULT_ERROR").get()), -1);
}

TEST(InMapStaticMapDeathTest, MisuseAborts)
{
    pbtest::deathTestsInAFreshProgram();
    const std::string resultFile = "source/in/map_static/in_map_static_map_result";
    const std::string impFile = "source/in/map_static/in_map_static_map_imp";
    // 5 lies outside the valid results, so the range check aborts before there is a name to
    // return.
    EXPECT_DEATH(inMapStaticMapResultToString(5), pbtest::abortReport(resultFile, "IN_MAP_STATIC_MAP_RESULT_OK( mr )"));
    auto in = ipStack();
    auto stack = pb::adopt(inMapStaticStackCreate(options("{}").get(), nullptr));
    auto tcp = pb::adopt(inTcpAddressCreate(intest::address("10.0.0.5").get(), 5061));
    auto udp = pb::adopt(inUdpAddressCreate(intest::address("10.0.0.5").get(), 5061));
    // The map objects halt their implementation once, when freed; the check stands behind that.
    auto imp = pb::adopt(in___MapStaticMapImpCreate(stack.get(), in.get(), tcp.get(), nullptr, nullptr));
    // This first halt is allowed and runs in the test process itself. The second one below runs in
    // the death test's child, so its abort leaves this object as it is.
    in___MapStaticMapImpHalt(imp.get());
    EXPECT_DEATH(in___MapStaticMapImpHalt(imp.get()),
                 pbtest::abortReport(impFile, "!pbProcessHalted( imp->isProcess )"));
    // The condition holds only when exactly one address is given. With both it compares false with
    // false and with neither true with true, so the two calls below fail the same check.
    const std::string both = "!optionalLocalTcpAddress != !optionalLocalUdpAddress";
    EXPECT_DEATH(in___MapStaticMapImpCreate(stack.get(), in.get(), tcp.get(), udp.get(), nullptr),
                 pbtest::abortReport(impFile, both));
    EXPECT_DEATH(in___MapStaticMapImpCreate(stack.get(), in.get(), nullptr, nullptr, nullptr),
                 pbtest::abortReport(impFile, both));
    // The report names the TCP map's own source file: the null address is caught there, before the
    // shared implementation could complain about having no address.
    EXPECT_DEATH(inMapStaticMapTcpCreate(stack.get(), in.get(), nullptr, nullptr),
                 pbtest::abortReport("source/in/map_static/in_map_static_map_tcp", "localAddress"));
}

TEST(InMapStaticStackDeathTest, NullArgumentsAbort)
{
    // Argument checks, each before the stack is locked: a fork of this program serves them.
    const std::string file = "source/in/map_static/in_map_static_stack";
    // Valid options are needed first, as the setter's check can only be reached through an
    // existing stack.
    auto opts = pb::adopt(inMapStaticOptionsCreate());
    auto stack = pb::adopt(inMapStaticStackCreate(opts.get(), nullptr));
    EXPECT_DEATH(inMapStaticStackCreate(nullptr, nullptr), pbtest::abortReport(file, "options"));
    EXPECT_DEATH(inMapStaticStackSetOptions(stack.get(), nullptr), pbtest::abortReport(file, "options"));
}

}  // namespace

}  // namespace in_map_static_map_test
