/* Wrapped channels whose map waits for a DNS answer, in the namespaces of test/in/in_netns_run with
   the stub DNS server (slow-map.test is answered after 1.5 s): a channel whose far end closes
   first ends and is never mapped; a channel freed while its query is pending leaves nothing
   running, and the late answer runs no step. An attempt the load held up past the answer is tried
   again on a new stack. Run alone with:
   ZN_IN_NETNS=1 unshare --mount --net build/test/bin/zentrelad-in-test --gtest_filter='InMapStaticNetns*' */
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../imp/in_dns_stub_fixture.h"
#include "in/dns/in_dns_query_addresses.h"
#include "in_map_static_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace in_map_static_netns_test {

namespace {

using intest::mapstatic::Objects;

bool hasLine(const std::vector<std::string> &lines, const std::string &text)
{
    return !intest::mapstatic::matching(lines, text).empty();
}

class InMapStaticNetnsTest : public indnsstub::StubDnsNetnsTest {
protected:
    void SetUp() override
    {
        indnsstub::StubDnsNetnsTest::SetUp();
        if (IsSkipped()) return;
        newStack();
    }

    /* A stack without the last attempt's look-ups in its cache. */
    void newStack()
    {
        stack_ = intcptest::loopbackStack(4);
        ASSERT_TRUE(stack_);
    }

    /* A query of the same name on the same stack shares the map's look-up: its end is the answer's. */
    bool waitAnswer(const std::string &name)
    {
        auto query = pb::adopt(inDnsQueryAddressesCreate(stack_.get(), intest::str(name).get(), nullptr));
        return indnsstub::waitEnd(query.get(), inDnsQueryAddressesEndAddSignalable,
                                  inDnsQueryAddressesEndDelSignalable);
    }

    pb::Ref<inTcpChannel> tcp(inMapStack *map, PB_INT port)
    {
        return pb::adopt(inTcpChannelTryCreate(stack_.get(), nullptr, map, nullptr, IN_TCP_PORT_INVALID,
                                               intcptest::tcpAddress("127.0.0.1", port).get(), 0, nullptr));
    }

    pb::Ref<inStack> stack_;
};

TEST_F(InMapStaticNetnsTest, FarEndClosingFirstEndsTheChannelNeverMapped)
{
    for (int attempt = 1;; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        if (attempt > 1) newStack();
        trtest::RecordingBackend rec(0);
        Objects objects(R"({"host":"slow-map.test"})");
        ASSERT_TRUE(objects.ready());
        const int asked = questions("A", "slow-map.test"), answered = answers("A", "slow-map.test");
        intcptest::PlainListener far("127.0.0.1");
        auto chan = tcp(objects.map(), far.port());
        ASSERT_TRUE(chan);
        const int fd = far.accept();
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_TRUE(intcptest::waitEnd(chan.get()));
        if (answers("A", "slow-map.test") > answered) {
            ASSERT_LT(attempt, 5) << "each answer came before the channel ended";
            ASSERT_TRUE(waitAnswer("slow-map.test"));
            continue;
        }
        EXPECT_FALSE(inTcpChannelMapped(chan.get()));
        EXPECT_FALSE(inTcpChannelError(chan.get())) << "the far end closed; nothing failed";

        ASSERT_TRUE(waitAnswer("slow-map.test"));
        EXPECT_EQ(questions("A", "slow-map.test"), asked + 1) << "the map and the probe shared one look-up";
        // The map's end wakes the wrapper, which has ended already and reports nothing more.
        const std::string map = "IN_MAP_STATIC_MAP_TCP", wrapper = "IN___MAP_STATIC_TCP_CHANNEL";
        ASSERT_TRUE(intcptest::eventually(
            [&] { return intest::mapstatic::propertyOf(rec.lines(), map, "inMapStaticMapResult") != "(none)"; }));
        const auto lines = rec.lines();
        EXPECT_EQ(intest::mapstatic::propertyOf(lines, wrapper, "inMapStaticMapResult"), "(none)");
        EXPECT_TRUE(hasLine(intest::mapstatic::streamLines(lines, wrapper),
                            "[in___MapStaticTcpChannelClosureProcessFunc()] inTcpChannelPeerEnd(): true"));
        EXPECT_FALSE(inTcpChannelMapped(chan.get()));
        EXPECT_FALSE(inTcpChannelMappedLocalAddress(chan.get()));
        break;
    }
}

TEST_F(InMapStaticNetnsTest, ChannelFreedWhileItsQueryIsPendingLeavesTheAnswerNothingToRun)
{
    for (int attempt = 1;; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        if (attempt > 1) newStack();
        trtest::RecordingBackend rec(0);
        const int answered = answers("A", "slow-map.test");
        std::string early;
        {
            Objects objects(R"({"host":"slow-map.test"})");
            ASSERT_TRUE(objects.ready());
            intcptest::PlainListener far("127.0.0.1");
            auto chan = tcp(objects.map(), far.port());
            ASSERT_TRUE(chan);
            early = intest::mapstatic::outcomeOf(chan.get());
        }
        if (answers("A", "slow-map.test") > answered) {
            ASSERT_LT(attempt, 5) << "each answer came before the channel was freed";
            ASSERT_TRUE(waitAnswer("slow-map.test"));
            continue;
        }
        EXPECT_EQ(early, "none") << "the answer was still to come";
        const auto made = rec.lines();
        const std::string map = "IN_MAP_STATIC_MAP_TCP", wrapper = "IN___MAP_STATIC_TCP_CHANNEL";
        ASSERT_NE(intest::mapstatic::streamIndex(made, map), "");
        ASSERT_NE(intest::mapstatic::streamIndex(made, wrapper), "");
        ASSERT_TRUE(intcptest::eventually([&] {
            return hasLine(intest::mapstatic::streamLines(rec.lines(), map), "[in___MapStaticMapImpHalt()]");
        })) << "freeing the channel halts its wrapper and the wrapper's map";
        EXPECT_TRUE(hasLine(intest::mapstatic::streamLines(rec.lines(), wrapper),
                            "[in___MapStaticTcpChannelClosureHaltFunc()]"));

        ASSERT_TRUE(waitAnswer("slow-map.test"));
        const auto lines = rec.lines();
        EXPECT_FALSE(hasLine(intest::mapstatic::streamLines(lines, map), "[in___MapStaticMapImpStateQuery()]"))
            << "no map step ran for the answer";
        EXPECT_EQ(intest::mapstatic::propertyOf(lines, map, "inMapStaticMapResult"), "(none)");
        EXPECT_EQ(intest::mapstatic::propertyOf(lines, wrapper, "inMapStaticMapResult"), "(none)");
        EXPECT_FALSE(hasLine(intest::mapstatic::streamLines(lines, wrapper),
                             "[in___MapStaticTcpChannelClosureProcessFunc()]"));
        break;
    }
}

}  // namespace

}  // namespace in_map_static_netns_test
