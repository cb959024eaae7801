/* The address filter without a resolver: literal entries as a table, de-duplication and the traced
   list, the stack's own address (fixed and followed by name), the rebuild timer under the test
   clock, an interval beyond the clock's end, the configuration backend and the aborts. Names and
   SRV services are in in_filter_netns_test.cpp. */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tr/support/tr_recording_backend.h"
#include "../in_test_support.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "in_filter_test_support.h"
#include "in/filter/in_filter.h"
#include "in/filter/in_filter_private.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/tr_stream.h"

namespace in_filter_test {
namespace {

using infiltertest::accepts;
using infiltertest::eventually;
using infiltertest::filterWith;
using infiltertest::optionsFrom;
using intest::str;

/* One entry of the ADDRESS kind. */
std::string literal(const std::string &host, const std::string &more = "")
{
    return R"({"host":")" + host + R"(","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS")" + more + "}";
}

std::string entries(const std::vector<std::string> &list, const std::string &more = "")
{
    std::string json = R"({"stackAddressPermitted":false,"entries":[)";
    for (size_t i = 0; i < list.size(); i++) json += (i ? "," : "") + list[i];
    return json + "]" + more + "}";
}

/* The value the last line setting a property shows, "" when none does. */
std::string lastProperty(const std::vector<std::string> &lines, const std::string &property)
{
    std::string value;
    for (const std::string &line : lines) {
        const size_t at = line.find(" " + property + "=");
        if (line.rfind("setProperty", 0) == 0 && at != std::string::npos) value = line.substr(at + property.size() + 2);
    }
    return value;
}

/* What the recording backend shows for an array store of these texts. */
std::string arrayProperty(const std::vector<std::string> &texts)
{
    trtest::RecordingBackend probeRec(0);
    auto store = pb::adopt(pbStoreCreateArray());
    for (const std::string &t : texts) pbStoreAppendValue(store.ptr(), str(t).get());
    auto probe = pb::adopt(trStreamCreateCstr("PROBE", -1));
    trStreamSetPropertyCstrStore(probe.get(), "inFilterAddresses", -1, store.get());
    return lastProperty(probeRec.take(), "inFilterAddresses");
}

/* A recording backend that has dropped what it was told of the streams alive before it (filters of
   earlier tests may still wait for their final run). */
struct FreshRecording : trtest::RecordingBackend {
    FreshRecording() : trtest::RecordingBackend(0) { take(); }
};

int linesWith(const std::vector<std::string> &lines, const std::string &start, const std::string &part)
{
    int n = 0;
    for (const std::string &line : lines) n += line.rfind(start, 0) == 0 && line.find(part) != std::string::npos;
    return n;
}

TEST(FilterTest, LiteralEntriesTable)
{
    struct Case {
        std::string entry;
        const char *address;
        bool accepted;
    };
    const std::string bits = R"(,"addressMatchingBits":)";
    const std::vector<Case> cases = {
        {literal("192.0.2.0", bits + "24"), "192.0.2.77", true},
        {literal("192.0.2.0", bits + "24"), "192.0.3.1", false},
        {literal("192.0.2.0", bits + "24"), "2001:db8::", false},  // another version never matches
        {literal("192.0.2.0", bits + "28"), "192.0.2.15", true},  // a bit boundary inside a byte
        {literal("192.0.2.0", bits + "28"), "192.0.2.16", false},
        {literal("2001:db8::", bits + "127"), "2001:db8::1", true},
        {literal("2001:db8::", bits + "128"), "2001:db8::1", false},
        {literal("192.0.2.0", bits + "0"), "203.0.113.9", true},
        {literal("192.0.2.0", bits + "0"), "::1", false},
        {literal("192.0.2.0", bits + "33"), "192.0.2.0", false},  // more bits than the address has
        {literal("192.0.2.0"), "192.0.2.0", true},
        {literal("192.0.2.0"), "192.0.2.1", false},
        {literal("192.0.2.0", R"(,"addressVersion":"IN_ADDRESS_VERSION_6")"), "192.0.2.0", false},
        {literal("192.0.2.0", R"(,"addressVersion":"IN_ADDRESS_VERSION_4")"), "192.0.2.0", true},
        {literal("2001:db8::", bits + "32"), "2001:db8:ffff::1", true},
        {literal("2001:db8::", bits + "32"), "2001:db9::", false},
        {literal("2001:db8::1"), "2001:db8::1", true},
        {literal("example.test"), "192.0.2.0", false},  // not an address: nothing
        {R"({"host":"192.0.2.0","flags":""})", "192.0.2.0", false},  // no ADDRESS flag
        {R"({"host":"192.0.2.0","flags":"IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES"})", "192.0.2.0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry + " " + c.address);
        // Without DNS the first rebuild completes inside create.
        auto filter = filterWith(entries({c.entry}));
        EXPECT_EQ(accepts(filter.get(), c.address), c.accepted);
    }
    auto none = filterWith(entries({}));
    EXPECT_FALSE(accepts(none.get(), "192.0.2.0"));
    EXPECT_FALSE(accepts(none.get(), "::"));
}

/* The sorted set against the rule a scan of the pairs applies, on random lists whose pairs overlap,
   nest and repeat: addresses from a small space near each other, every number of matching bits
   from "all" to more than the address has, both versions. */
TEST(FilterTest, AllowTableAnswersAsAScanOfThePairs)
{
    struct Pair {
        std::vector<uint8_t> bytes;
        PB_INT bits;
    };
    const auto scanAccepts = [](const std::vector<Pair> &pairs, const std::vector<uint8_t> &address) {
        for (const Pair &pair : pairs) {
            if (pair.bytes.size() != address.size()) continue;
            const PB_INT bits = pair.bits < 0 ? 8 * (PB_INT)address.size() : pair.bits;
            if (bits > 8 * (PB_INT)address.size()) continue;
            bool same = true;
            for (PB_INT bit = 0; bit < bits && same; bit++)
                same = ((pair.bytes[bit / 8] ^ address[bit / 8]) & (0x80 >> (bit % 8))) == 0;
            if (same) return true;
        }
        return false;
    };
    std::mt19937_64 rng(7);
    const auto draw = [&](size_t length) {
        // Few distinct bytes, near the start and the end of the range, so ranges touch and nest.
        static const uint8_t choices[] = {0, 1, 2, 0x7f, 0x80, 0xfe, 0xff};
        std::vector<uint8_t> bytes(length);
        for (uint8_t &b : bytes) b = choices[rng() % sizeof choices];
        return bytes;
    };
    const auto object = [](const std::vector<uint8_t> &bytes) {
        return pb::adopt(bytes.size() == 4 ? inAddressCreateV4(bytes.data()) : inAddressCreateV6(bytes.data()));
    };
    for (int round = 0; round < 300; round++) {
        std::vector<Pair> pairs;
        auto addresses = pb::adopt(pbVectorCreate());
        auto bits = pb::adopt(pbVectorCreate());
        for (int n = (int)(rng() % 40); n > 0; n--) {
            const size_t length = rng() % 3 ? 4 : 16;
            Pair pair{draw(length), (PB_INT)(rng() % (8 * length + 3)) - 1};
            pbVectorAppendObj(addresses.ptr(), inAddressObj(object(pair.bytes).get()));
            pbVectorAppendObj(bits.ptr(), pbBoxedIntObj(pb::adopt(pbBoxedIntCreate(pair.bits)).get()));
            pairs.push_back(std::move(pair));
        }
        auto table = pb::adopt(in___FilterAllowTableCreate(addresses.get(), bits.get()));
        for (int probe = 0; probe < 200; probe++) {
            // Half the probes near a pair of the list, so accepted addresses are common.
            std::vector<uint8_t> address = draw(rng() % 3 ? 4 : 16);
            if (!pairs.empty() && rng() % 2) {
                address = pairs[rng() % pairs.size()].bytes;
                address[rng() % address.size()] ^= (uint8_t)(1u << (rng() % 8));
            }
            SCOPED_TRACE("round " + std::to_string(round) + " probe " + std::to_string(probe));
            EXPECT_EQ(bool(in___FilterAllowTableAccepts(table.get(), object(address).get())), scanAccepts(pairs, address));
        }
    }
}

TEST(FilterTest, TransportAddressesIgnoreThePort)
{
    auto filter = filterWith(entries({literal("192.0.2.5")}));
    for (PB_INT port : {1, 5060, 65535}) {
        auto tcp = pb::adopt(inTcpAddressCreate(intest::address("192.0.2.5").get(), port));
        auto udp = pb::adopt(inUdpAddressCreate(intest::address("192.0.2.5").get(), port));
        auto other = pb::adopt(inUdpAddressCreate(intest::address("192.0.2.6").get(), port));
        EXPECT_TRUE(inFilterCheckTcpAddress(filter.get(), tcp.get()));
        EXPECT_TRUE(inFilterCheckUdpAddress(filter.get(), udp.get()));
        EXPECT_FALSE(inFilterCheckUdpAddress(filter.get(), other.get()));
    }
}

TEST(FilterTest, RepeatedPairsListedOnceInSortedOrder)
{
    FreshRecording rec;
    const std::string bits = R"(,"addressMatchingBits":)";
    auto filter = filterWith(entries({literal("198.51.100.1"), literal("192.0.2.9", bits + "24"),
                                      literal("198.51.100.1"), literal("192.0.2.9", bits + "28"),
                                      literal("192.0.2.9", bits + "24"), literal("2001:db8::1")}));
    const std::vector<std::string> lines = rec.take();
    const std::string v6 = intest::show(intest::address("2001:db8::1").get()) + "/-1";
    EXPECT_EQ(lastProperty(lines, "inFilterAddresses"),
              arrayProperty({"192.0.2.9/24", "192.0.2.9/28", "198.51.100.1/-1", v6}));
    EXPECT_EQ(linesWith(lines, "streamStart", "in___FilterImpRebuild()"), 1);
    EXPECT_TRUE(accepts(filter.get(), "192.0.2.200"));
    EXPECT_TRUE(accepts(filter.get(), "198.51.100.1"));
    EXPECT_FALSE(accepts(filter.get(), "198.51.100.2"));

    // Freeing the filter halts its implementation, once.
    filter.reset();
    EXPECT_EQ(linesWith(rec.take(), "message", "[in___FilterImpHalt()]"), 1);
}

/* The stack this host gives 127.0.0.1 (lo has it everywhere), or null. */
pb::Ref<inStack> loopbackStack()
{
    auto store = intest::storeFromJson(R"({"address":"127.0.0.1"})");
    auto stack = pb::adopt(inStackCreate(pb::adopt(inOptionsRestore(store.get())).get(), nullptr));
    return inStackHasAddress(stack.get()) ? stack : nullptr;
}

TEST(FilterTest, StackAddressWithAFixedStack)
{
    auto stack = loopbackStack();
    if (!stack) GTEST_SKIP() << "no stack on 127.0.0.1 here";
    for (bool permitted : {true, false}) {
        SCOPED_TRACE(permitted);
        auto options = optionsFrom(entries({literal("192.0.2.1")}));
        inFilterOptionsSetStackAddressPermitted(options.ptr(), permitted);
        inFilterOptionsSetStack(options.ptr(), stack.get());
        auto filter = pb::adopt(inFilterCreate(options.get(), nullptr));
        EXPECT_EQ(accepts(filter.get(), "127.0.0.1"), permitted);
        EXPECT_FALSE(accepts(filter.get(), "127.0.0.2"));  // exactly the stack's address
        EXPECT_TRUE(accepts(filter.get(), "192.0.2.1"));
    }
    // No entries at all: the stack's address alone, or nothing.
    auto options = optionsFrom(R"({"stackAddressPermitted":true})");
    inFilterOptionsSetStack(options.ptr(), stack.get());
    auto filter = pb::adopt(inFilterCreate(options.get(), nullptr));
    EXPECT_TRUE(accepts(filter.get(), "127.0.0.1"));
    EXPECT_FALSE(accepts(filter.get(), "192.0.2.1"));
}

TEST(FilterTest, WithoutAStackLiteralsStillWork)
{
    // No stack name; then a name no object has. DNS entries give nothing, the stack rule is off.
    for (const char *more : {"", R"(,"stackName":"noSuchStack")"}) {
        SCOPED_TRACE(more);
        auto filter = filterWith(
            R"({"stackAddressPermitted":true,"entries":[{"host":"localhost","flags":"IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES"},)"
            R"({"host":"localhost","flags":"IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV","dnsSrvPrefixes":["_sip._udp"]},)" +
            literal("192.0.2.1") + "]" + more + "}");
        EXPECT_TRUE(accepts(filter.get(), "192.0.2.1"));
        EXPECT_FALSE(accepts(filter.get(), "127.0.0.1"));
    }
}

/* Every test leaves the object table as it found it. */
class FilterStackNameTest : public ::testing::Test {
protected:
    void TearDown() override { csObjectTableDelByName(str("filterTestStack").get()); }
};

TEST_F(FilterStackNameTest, FollowsTheStackItNames)
{
    auto stack = loopbackStack();
    if (!stack) GTEST_SKIP() << "no stack on 127.0.0.1 here";
    FreshRecording rec;
    auto filter = filterWith(R"({"stackAddressPermitted":true,"stackName":"filterTestStack"})");
    EXPECT_FALSE(accepts(filter.get(), "127.0.0.1"));
    csObjectTableSet(pb::adopt(csObjectRecordCreate(str("filterTestStack").get(), inStackObj(stack.get()))).get());
    EXPECT_TRUE(eventually([&] { return accepts(filter.get(), "127.0.0.1"); }));
    // A new stack held: a link annotated on the filter's stream and a new rebuild.
    const std::vector<std::string> lines = rec.take();
    EXPECT_EQ(linesWith(lines, "setLink", "inFilterInStack"), 1);
    EXPECT_EQ(linesWith(lines, "streamStart", "in___FilterImpRebuild()"), 2);
    csObjectTableDelByName(str("filterTestStack").get());
    EXPECT_TRUE(eventually([&] { return !accepts(filter.get(), "127.0.0.1"); }));
}

TEST(FilterTest, RebuildsEveryIntervalUnderTheTestClock)
{
    FreshRecording rec;
    auto filter = filterWith(entries({literal("192.0.2.1")}));  // rebuildInterval: 600000 by default
    auto rebuilds = [&] { return linesWith(rec.lines(), "streamStart", "in___FilterImpRebuild()"); };
    EXPECT_EQ(rebuilds(), 1);
    for (int round = 2; round <= 3; round++) {
        pb___TimestampDbgAdvance(600000);
        EXPECT_TRUE(eventually([&] { return rebuilds() == round; })) << rebuilds();
        EXPECT_TRUE(accepts(filter.get(), "192.0.2.1"));
    }
    // New options restart the rebuild at once.
    inFilterSetOptions(filter.get(), optionsFrom(entries({literal("192.0.2.2")})).get());
    EXPECT_TRUE(eventually([&] { return accepts(filter.get(), "192.0.2.2"); }));
    EXPECT_FALSE(accepts(filter.get(), "192.0.2.1"));
    EXPECT_EQ(rebuilds(), 4);
}

TEST(FilterTest, IntervalBeyondTheClockNeverRebuilds)
{
    // Accepted by the options; as a timer deadline it is beyond the clock's end.
    FreshRecording rec;
    const std::string max = R"(,"rebuildInterval":9223372036854775807)";
    auto filter = filterWith(entries({literal("192.0.2.1")}, max));
    auto options = pb::adopt(inFilterOptions(filter.get()));
    EXPECT_EQ(inFilterOptionsRebuildInterval(options.get()), PB_INT_MAX);
    inFilterSetOptions(filter.get(), optionsFrom(entries({literal("192.0.2.2")}, max)).get());
    EXPECT_TRUE(eventually([&] { return accepts(filter.get(), "192.0.2.2"); }));
    pb___TimestampDbgAdvance(10000000000LL);
    // An ordinary filter beside it rebuilds on that advance; the far one does not.
    auto near = filterWith(entries({literal("192.0.2.3")}));
    pb___TimestampDbgAdvance(600000);
    auto rebuilds = [&] { return linesWith(rec.lines(), "streamStart", "in___FilterImpRebuild()"); };
    EXPECT_TRUE(eventually([&] { return rebuilds() == 4; })) << rebuilds();
    EXPECT_EQ(rebuilds(), 4);
    EXPECT_TRUE(accepts(filter.get(), "192.0.2.2"));
}

TEST(FilterTest, ConfigurationBackend)
{
    auto store = intest::storeFromJson(entries({literal("192.0.2.1")}));
    auto obj = pb::adopt(csObjectTryCreateBySort(inFilterSort(), store.get(), nullptr));
    ASSERT_TRUE(obj);
    inFilter *filter = inFilterFrom(obj.get());
    EXPECT_TRUE(accepts(filter, "192.0.2.1"));
    auto config = pb::adopt(csObjectConfig(obj.get(), PB_FALSE, PB_FALSE));
    EXPECT_EQ(intest::json(config.get()),
              R"({"entries":[{"dnsSrvPrefixes":[],"flags":"IN_FILTER_ENTRY_FLAG_ADDRESS","host":"192.0.2.1"}],)"
              R"("stackAddressPermitted":false})");
    EXPECT_FALSE(pb::adopt(csObjectStatus(obj.get())));

    csObjectSetConfig(obj.get(), intest::storeFromJson(entries({literal("192.0.2.2")})).get());
    EXPECT_TRUE(eventually([&] { return accepts(filter, "192.0.2.2"); }));
    EXPECT_FALSE(accepts(filter, "192.0.2.1"));

    // Without a store: the default options, which list nothing.
    auto plain = pb::adopt(csObjectTryCreateBySort(inFilterSort(), nullptr, nullptr));
    ASSERT_TRUE(plain);
    auto full = pb::adopt(csObjectConfig(plain.get(), PB_TRUE, PB_FALSE));
    EXPECT_EQ(intest::json(full.get()), R"({"entries":[],"rebuildInterval":600000,"stackAddressPermitted":true})");
    EXPECT_FALSE(accepts(inFilterFrom(plain.get()), "192.0.2.1"));

    // The trace anchor reaches the filter's stream.
    FreshRecording rec;
    auto caller = pb::adopt(trStreamCreateCstr("CALLER", -1));
    auto anchor = pb::adopt(trAnchorCreate(caller.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    const std::vector<std::string> started = rec.take();
    ASSERT_EQ(started.size(), 1u);
    // "streamStart <index> CALLER"
    const std::string callerIndex = started[0].substr(12, started[0].rfind(' ') - 12);
    csObjectTraceCompleteAnchor(obj.get(), anchor.get());
    EXPECT_EQ(linesWith(rec.take(), "setLink " + callerIndex + " ", ""), 1);

    // So does the anchor given when the backend creates one.
    auto createAnchor = pb::adopt(trAnchorCreate(caller.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    auto created = pb::adopt(csObjectTryCreateBySort(inFilterSort(), nullptr, createAnchor.get()));
    ASSERT_TRUE(created);
    EXPECT_EQ(linesWith(rec.take(), "setLink " + callerIndex + " ", ""), 1);
}

TEST(FilterDeathTest, NullArgumentsAbort)
{
    auto filter = filterWith(entries({}));
    EXPECT_DEATH(inFilterCreate(nullptr, nullptr), "options");
    EXPECT_DEATH(inFilterSetOptions(filter.get(), nullptr), "options");
    EXPECT_DEATH(inFilterCheck(filter.get(), nullptr), "address");
    EXPECT_DEATH(inFilterCheck(nullptr, intest::address("192.0.2.1").get()), "filter");
}

}  // namespace
}  // namespace in_filter_test
