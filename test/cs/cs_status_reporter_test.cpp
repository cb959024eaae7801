/* Status and status reporters: items through the reporter, the mirrored trace properties, the
   update signal, and the status's end. */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/status/cs_status_private.h"
#include "cs/status/cs_status_reporter.h"
#include "cs_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "tr/tr_stream_internal.h"

namespace cs_status_reporter_test {

using cstest::str;

namespace {

using Reporter = pb::Ref<csStatusReporter>;

// Fixture with one reporter, its status and two observers: a signalable counting the status's
// updates and a recording backend for the trace lines. A test makes a change, then asks fired()
// and properties() what it caused. Members are built in the order written and destroyed in
// reverse, so the recorder is in place before the reporter starts its stream, and the counter
// outlives the fixture's reference to the status.
class StatusReporterTest : public ::testing::Test {
protected:
    void SetUp() override { watch(); }
    void watch() { csStatusUpdateAddSignalable(status.get(), counter.signalable()); }
    // Gives the firings since the last call: with a count of 3 and seen at 2 it returns 1 and
    // moves seen to 3. It then adds the signalable again, as one registration serves for one
    // firing; a test that makes two changes without a call between them would count one.
    int fired()
    {
        int n = counter.count() - seen;
        seen = counter.count();
        watch();
        return n;
    }
    pb::Ref<csStatusItem> item(const char *name) { return pb::adopt(csStatusReporterItemCstr(reporter.get(), name, -1)); }
    /* The reporter's stream's property lines since the last call. */
    std::vector<std::string> properties()
    {
        std::vector<std::string> out;
        // Takes all recorded lines and drops the ones without a property. From the others the
        // second word, the stream's index, is cut out, so that "setProperty 3 csUp=true" becomes
        // "setProperty csUp=true" and the tests need not know the index.
        for (const std::string &line : rec.take())
            if (line.find("Property ") != std::string::npos) out.push_back(line.substr(0, line.find(' ')) + line.substr(line.find(' ', line.find(' ') + 1)));
        return out;
    }

    cstest::Counter counter;
    int seen = 0;
    trtest::RecordingBackend rec{0};
    Reporter reporter = pb::adopt(csStatusReporterCreate(nullptr));
    pb::Ref<csStatus> status = pb::adopt(csStatusReporterStatus(reporter.get()));
};

TEST_F(StatusReporterTest, SetUpSetsCsUp)
{
    // Drops the lines from building the fixture, so that the exact comparison below sees just what
    // csStatusReporterSetUp recorded.
    rec.clear();
    csStatusReporterSetUp(reporter.get(), PB_TRUE);
    auto items = pb::adopt(csStatusItems(status.get()));
    auto up = pb::adopt(csStatusItemsItemCstr(items.get(), "csUp", -1));
    ASSERT_TRUE(up);
    EXPECT_EQ(csStatusItemType(up.get()), CS_STATUS_ITEM_TYPE_BOOL);
    EXPECT_TRUE(csStatusItemBoolValue(up.get()));
    EXPECT_EQ(properties(), std::vector<std::string>{"setProperty csUp=true"});
    EXPECT_EQ(fired(), 1);
}

TEST_F(StatusReporterTest, EveryChangeFiresAndOldSetsStay)
{
    csStatusReporterSetItemCstrInt(reporter.get(), "count", -1, 5);
    EXPECT_EQ(fired(), 1);
    // Holds the set as it is now. Later changes give the status a different set, so this one still
    // shows count as 5 after the item is deleted.
    auto before = pb::adopt(csStatusItems(status.get()));
    csStatusReporterSetItemCstrInt(reporter.get(), "count", -1, 5);
    EXPECT_EQ(fired(), 1);  // the same item again fires again
    csStatusReporterDelItemCstr(reporter.get(), "never", -1);
    EXPECT_EQ(fired(), 1);  // deleting an absent item fires too
    auto same = pb::adopt(csStatusItems(status.get()));
    // Setting the same value again and deleting an absent name both fired, yet the contents are
    // equal: an update signal does not promise a difference.
    EXPECT_EQ(csStatusItemsCompare(same.get(), before.get()), 0);
    csStatusReporterDelItemCstr(reporter.get(), "count", -1);
    EXPECT_FALSE(csStatusReporterHasItemCstr(reporter.get(), "count", -1));
    EXPECT_EQ(csStatusItemsLength(before.get()), 1);  // fetched before: unchanged
    EXPECT_EQ(csStatusItemIntValue(pb::adopt(csStatusItemsItemCstr(before.get(), "count", -1)).get()), 5);
    EXPECT_EQ(fired(), 1);
}

/* The 27 setters: three name forms times nine value forms, each making the item it says and the
   property of the same name. */
TEST_F(StatusReporterTest, EverySetterMakesItsItem)
{
    const PB_CHAR wname[] = {'w', 'i', 'd', 'e'};
    const PB_CHAR wfmt[] = {'%', 'i'};
    auto s = str("s");
    auto fmt = str("%i");
    auto store = pb::adopt(pbStoreCreate());
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy("ab", 2));
    auto name = str("name");
    auto made = pb::adopt(csStatusItemCreateInt(9));
    // The rows cover both ways to give a length: -1 reads up to the terminator, while 4 takes four
    // characters, so "cstrX" with 4 names the item "cstr". The casts to PB_INT are needed after a
    // format, as a bare 1 would go through the variable arguments as an int and not as a PB_INT.
    struct Case {
        std::function<void()> set;
        const char *name;
        PB_INT type;
        std::string property;
    } cases[] = {
        {[&] { csStatusReporterSetItem(reporter.get(), name.get(), made.get()); }, "name", 1, "9"},
        {[&] { csStatusReporterSetItemBool(reporter.get(), name.get(), 3); }, "name", 0, "true"},
        {[&] { csStatusReporterSetItemInt(reporter.get(), name.get(), -2); }, "name", 1, "-2"},
        {[&] { csStatusReporterSetItemString(reporter.get(), name.get(), s.get()); }, "name", 2, "\"s\""},
        {[&] { csStatusReporterSetItemStringFormat(reporter.get(), name.get(), fmt.get(), (PB_INT)1); }, "name", 2, "\"1\""},
        {[&] { csStatusReporterSetItemStringFormatCstr(reporter.get(), name.get(), "%i", -1, (PB_INT)2); }, "name", 2, "\"2\""},
        {[&] { csStatusReporterSetItemStringFormatWcstr(reporter.get(), name.get(), wfmt, 2, (PB_INT)3); }, "name", 2, "\"3\""},
        {[&] { csStatusReporterSetItemBuffer(reporter.get(), name.get(), buffer.get()); }, "name", 4, ""},
        {[&] { csStatusReporterSetItemStore(reporter.get(), name.get(), store.get()); }, "name", 3, ""},
        {[&] { csStatusReporterSetItemCstr(reporter.get(), "cstr", -1, made.get()); }, "cstr", 1, "9"},
        {[&] { csStatusReporterSetItemCstrBool(reporter.get(), "cstr", 4, PB_FALSE); }, "cstr", 0, "false"},
        {[&] { csStatusReporterSetItemCstrInt(reporter.get(), "cstrX", 4, 5); }, "cstr", 1, "5"},
        {[&] { csStatusReporterSetItemCstrString(reporter.get(), "cstr", -1, s.get()); }, "cstr", 2, "\"s\""},
        {[&] { csStatusReporterSetItemCstrStringFormat(reporter.get(), "cstr", -1, fmt.get(), (PB_INT)4); }, "cstr", 2, "\"4\""},
        {[&] { csStatusReporterSetItemCstrStringFormatCstr(reporter.get(), "cstr", -1, "%i", -1, (PB_INT)5); }, "cstr", 2, "\"5\""},
        {[&] { csStatusReporterSetItemCstrStringFormatWcstr(reporter.get(), "cstr", -1, wfmt, 2, (PB_INT)6); }, "cstr", 2, "\"6\""},
        {[&] { csStatusReporterSetItemCstrBuffer(reporter.get(), "cstr", -1, buffer.get()); }, "cstr", 4, ""},
        {[&] { csStatusReporterSetItemCstrStore(reporter.get(), "cstr", -1, store.get()); }, "cstr", 3, ""},
        {[&] { csStatusReporterSetItemWcstr(reporter.get(), wname, 4, made.get()); }, "wide", 1, "9"},
        {[&] { csStatusReporterSetItemWcstrBool(reporter.get(), wname, 4, PB_TRUE); }, "wide", 0, "true"},
        {[&] { csStatusReporterSetItemWcstrInt(reporter.get(), wname, 4, 7); }, "wide", 1, "7"},
        {[&] { csStatusReporterSetItemWcstrString(reporter.get(), wname, 4, s.get()); }, "wide", 2, "\"s\""},
        {[&] { csStatusReporterSetItemWcstrStringFormat(reporter.get(), wname, 4, fmt.get(), (PB_INT)7); }, "wide", 2, "\"7\""},
        {[&] { csStatusReporterSetItemWcstrStringFormatCstr(reporter.get(), wname, 4, "%i", -1, (PB_INT)8); }, "wide", 2, "\"8\""},
        {[&] { csStatusReporterSetItemWcstrStringFormatWcstr(reporter.get(), wname, 4, wfmt, 2, (PB_INT)9); }, "wide", 2, "\"9\""},
        {[&] { csStatusReporterSetItemWcstrBuffer(reporter.get(), wname, 4, buffer.get()); }, "wide", 4, ""},
        {[&] { csStatusReporterSetItemWcstrStore(reporter.get(), wname, 4, store.get()); }, "wide", 3, ""},
    };
    ASSERT_EQ(sizeof cases / sizeof cases[0], 27u);
    rec.clear();
    for (const Case &c : cases) {
        c.set();
        auto got = item(c.name);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(csStatusItemType(got.get()), c.type) << c.name << " " << c.property;
        auto props = properties();
        ASSERT_EQ(props.size(), 1u) << c.name;
        const std::string expected = std::string("setProperty ") + c.name + "=" + c.property;
        // Rows with an empty property, those of buffers and stores, give no text to compare; for
        // them the line need only start with the name and "=".
        if (!c.property.empty()) EXPECT_EQ(props[0], expected);
        else EXPECT_EQ(props[0].rfind(std::string("setProperty ") + c.name + "=", 0), 0u) << props[0];
        EXPECT_EQ(fired(), 1) << c.name << " " << c.property;
    }
    const PB_CHAR wcs[] = {'c', 's', 't', 'r'};
    EXPECT_TRUE(csStatusReporterHasItemWcstr(reporter.get(), wcs, 4));
    EXPECT_TRUE(csStatusReporterHasItem(reporter.get(), name.get()));
    EXPECT_TRUE(pb::adopt(csStatusReporterItemWcstr(reporter.get(), wname, 4)));
    EXPECT_TRUE(pb::adopt(csStatusReporterItem(reporter.get(), name.get())));
    csStatusReporterDelItemWcstr(reporter.get(), wname, 4);
    csStatusReporterDelItem(reporter.get(), name.get());
    EXPECT_EQ(properties(), (std::vector<std::string>{"delProperty wide", "delProperty name"}));
    EXPECT_FALSE(csStatusReporterHasItemWcstr(reporter.get(), wname, 4));
}

TEST_F(StatusReporterTest, AReporterNeverEndsItsStatus)
{
    cstest::Counter ended;
    csStatusEndAddSignalable(status.get(), ended.signalable());
    csStatusReporterSetUp(reporter.get(), PB_FALSE);
    EXPECT_FALSE(csStatusEnd(status.get()));
    // Gives up the fixture's reference to the reporter; the status stays usable because the
    // fixture holds it separately.
    reporter.reset();
    EXPECT_FALSE(csStatusEnd(status.get()));
    EXPECT_EQ(ended.count(), 0);
    // The status outlives its reporter with its last items.
    auto items = pb::adopt(csStatusItems(status.get()));
    EXPECT_FALSE(csStatusItemBoolValue(pb::adopt(csStatusItemsItemCstr(items.get(), "csUp", -1)).get()));
    // The counter ended is destroyed when this test returns, while the status lives on in the
    // fixture. Its signalable leads straight to the counter, so it is taken off first.
    csStatusEndDelSignalable(status.get(), ended.signalable());
    csStatusUpdateDelSignalable(status.get(), counter.signalable());
}

TEST_F(StatusReporterTest, StatusEndsOnceAndThenStaysAsItIs)
{
    // The fixture's status cannot serve here, as its reporter never ends it; the test makes one
    // and drives it directly.
    auto own = pb::adopt(cs___StatusCreate());
    cstest::Counter ended, updated;
    csStatusEndAddSignalable(own.get(), ended.signalable());
    csStatusUpdateAddSignalable(own.get(), updated.signalable());
    auto items = pb::adopt(csStatusItemsCreate());
    csStatusItemsSetItem(items.ptr(), str("a").get(), pb::adopt(csStatusItemCreateInt(1)).get());
    cs___StatusSetItems(own.get(), items.get());
    EXPECT_EQ(updated.count(), 1);
    // The first update used up the registration, so it is added again to count the one the end
    // brings: ending fires both signals, which takes updated from 1 to 2.
    csStatusUpdateAddSignalable(own.get(), updated.signalable());
    cs___StatusSetEnd(own.get());
    EXPECT_TRUE(csStatusEnd(own.get()));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(updated.count(), 2);
    const std::string file = "source/cs/status/cs_status";
    // A status ends once. After that, a second end and the deletion of an item both abort on the
    // same check of the end signal.
    EXPECT_DEATH(cs___StatusSetEnd(own.get()), pbtest::abortReport(file, "!pbSignalAsserted( stat->endSignal )"));
    EXPECT_DEATH(cs___StatusDelItem(own.get(), str("a").get()),
                 pbtest::abortReport(file, "!pbSignalAsserted( stat->endSignal )"));
}

TEST_F(StatusReporterTest, StreamIsLinkedThroughTheAnchor)
{
    auto owner = pb::adopt(trStreamCreateCstr("OWNER", -1));
    auto anchor = pb::adopt(trAnchorCreate(owner.get(), 9));
    // Drops what creating the owner's stream recorded, so that lines holds just what the linked
    // reporter adds.
    rec.clear();
    Reporter linked = pb::adopt(csStatusReporterCreate(anchor.get()));
    auto lines = rec.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("streamStart ", 0), 0u);
    EXPECT_NE(lines[0].find("CS_STATUS_REPORTER"), std::string::npos);
    // The new stream's index is read from its start line: "streamStart " has 12 characters, so in
    // "streamStart 4 ..." the text from position 12 to the next space is "4". The link must name
    // the owner's index first and that one second.
    EXPECT_EQ(lines[1], "setLink " + std::to_string(tr___StreamIndex(owner.get())) + " - " +
                            lines[0].substr(12, lines[0].find(' ', 12) - 12) + " - 1");
    auto second = pb::adopt(trAnchorCreate(owner.get(), 10));
    // A reporter can be tied to a further anchor after it was made, which records a single line
    // more.
    csStatusReporterTraceCompleteAnchor(linked.get(), second.get());
    EXPECT_EQ(rec.take().size(), 1u);
}

/* The fixture as a death suite: its death tests fork. */
using StatusReporterDeathTest = StatusReporterTest;

TEST_F(StatusReporterDeathTest, MisuseAborts)
{
    const std::string items = "source/cs/status/cs_status_items", file = "source/cs/status/cs_status_reporter";
    // The file in each row tells where the check sits: names are checked by the item set below the
    // reporter, so they abort there, while a null item is caught in the reporter itself.
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {items, "pbNameCamelCaseOk( name, PB_TRUE )", [&] { csStatusReporterSetItemCstrInt(reporter.get(), "a_b", -1, 1); }},
        {items, "pbNameCamelCaseOk( name, PB_TRUE )", [&] { csStatusReporterDelItemCstr(reporter.get(), "A", -1); }},
        {file, "item", [&] { csStatusReporterSetItem(reporter.get(), str("a").get(), nullptr); }},
        {file, "reporter", [] { csStatusReporterStatus(nullptr); }},
        {"source/cs/status/cs_status", "items", [&] { cs___StatusSetItems(status.get(), nullptr); }},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace cs_status_reporter_test
