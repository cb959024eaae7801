/* The static map stack and static map resolution without the network: literal hosts, the
   results that need no look-up, the trace a map writes, the snapshot of the stack's options and
   the aborts. The look-ups through a stub DNS server are in in_map_static_map_netns_test.cpp. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tr/support/tr_recording_backend.h"
#include "../in_test_support.h"
#include "in/map_static/in_map_static_stack.h"
#include "support/pb_test_support.h"
#include "tr/tr_stream.h"

namespace in_map_static_map_test {

namespace {

using intest::str;

std::vector<std::string> matching(const std::vector<std::string> &lines, const std::string &needle)
{
    std::vector<std::string> out;
    for (const std::string &line : lines)
        if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
}

/* The index a streamStart line gives the stream of that title, "" when none started. */
std::string streamIndex(const std::vector<std::string> &lines, const std::string &title)
{
    for (const std::string &line : lines)
        if (line.rfind("streamStart ", 0) == 0 && line.size() > title.size() &&
            line.compare(line.size() - title.size() - 1, std::string::npos, " " + title) == 0)
            return line.substr(12, line.size() - 12 - title.size() - 1);
    return "";
}

pb::Ref<inMapStaticOptions> options(const char *json)
{
    return pb::adopt(inMapStaticOptionsRestore(intest::storeFromJson(json).get()));
}

/* How the recording backend shows a stream configuration of this options' store. */
std::string configurationText(inMapStaticOptions *opts)
{
    trtest::RecordingBackend rec(0);
    auto stream = pb::adopt(trStreamCreateCstr("REFERENCE", -1));
    trStreamSetConfiguration(stream.get(), pb::adopt(inMapStaticOptionsStore(opts)).get());
    const auto lines = matching(rec.lines(), " trConfiguration=");
    return lines.empty() ? "" : lines.back().substr(lines.back().find('='));
}

TEST(InMapStaticStackTest, OptionsAndStreamConfigurationFollowEachOther)
{
    auto first = options(
        R"({"host":"192.0.2.10","tcpPortMappings":[{"portRange":{"firstPort":5060,"count":10},"offset":1000}]})");
    auto second = options(R"({"host":"map.test"})");
    const std::string firstText = configurationText(first.get()), secondText = configurationText(second.get());
    ASSERT_NE(firstText, secondText);

    trtest::RecordingBackend rec(0);
    auto caller = pb::adopt(trStreamCreateCstr("CALLER", -1));
    auto anchor = pb::adopt(trAnchorCreate(caller.get(), 9));
    auto stack = pb::adopt(inMapStaticStackCreate(first.get(), anchor.get()));
    EXPECT_EQ(pb::adopt(inMapStaticStackOptions(stack.get())).get(), first.get());

    inMapStaticStackSetOptions(stack.get(), second.get());
    EXPECT_EQ(pb::adopt(inMapStaticStackOptions(stack.get())).get(), second.get());
    // The setter takes the caller's value as it is: a later edit of the caller's variable is a copy.
    inMapStaticOptionsDelHost(second.ptr());
    EXPECT_TRUE(inMapStaticOptionsHasHost(pb::adopt(inMapStaticStackOptions(stack.get())).get()));

    auto other = pb::adopt(trStreamCreateCstr("OTHER", -1));
    inMapStaticStackTraceCompleteAnchor(stack.get(), pb::adopt(trAnchorCreate(other.get(), 18)).get());

    const auto lines = rec.lines();
    const std::string idx = streamIndex(lines, "IN_MAP_STATIC_STACK");
    const std::string callerIdx = streamIndex(lines, "CALLER"), otherIdx = streamIndex(lines, "OTHER");
    ASSERT_FALSE(idx.empty()) << ::testing::PrintToString(lines);
    const auto configurations = matching(lines, "setProperty " + idx + " trConfiguration=");
    ASSERT_EQ(configurations.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(configurations[0].substr(configurations[0].find('=')), firstText);
    EXPECT_EQ(configurations[1].substr(configurations[1].find('=')), secondText);
    // Flags 9 make a forward link from the anchor's stream, flags 18 a backward one towards it.
    EXPECT_EQ(matching(lines, "setLink " + callerIdx + " - " + idx + " - 1").size(), 1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(matching(lines, "setLink " + idx + " - " + otherIdx + " - 2").size(), 1u)
        << ::testing::PrintToString(lines);
}

TEST(InMapStaticStackDeathTest, NullArgumentsAbort)
{
    const std::string file = "source/in/map_static/in_map_static_stack";
    auto opts = pb::adopt(inMapStaticOptionsCreate());
    auto stack = pb::adopt(inMapStaticStackCreate(opts.get(), nullptr));
    EXPECT_DEATH(inMapStaticStackCreate(nullptr, nullptr), pbtest::abortReport(file, "options"));
    EXPECT_DEATH(inMapStaticStackOptions(nullptr), pbtest::abortReport(file, "stack"));
    EXPECT_DEATH(inMapStaticStackSetOptions(stack.get(), nullptr), pbtest::abortReport(file, "options"));
    EXPECT_DEATH(inMapStaticStackTraceCompleteAnchor(stack.get(), nullptr), pbtest::abortReport(file, "anchor"));
}

}  // namespace

}  // namespace in_map_static_map_test
