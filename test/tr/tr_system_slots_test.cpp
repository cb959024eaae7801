/* The trace system's bookkeeping that needs no backend: slot indices, the table's growth, the link
   free list, marks without a marked-only backend, flag checks, and the aborts on misuse. */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "support/pb_test_support.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_mark.h"
#include "tr/tr_mark_private.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"
#include "tr/tr_test_support.h"

namespace tr_system_slots_test {

namespace {

using trtest::str;
using trtest::SystemStream;

// Slots are reused last freed first.
TEST(TrSystemSlots, ReusedLastFreedFirst)
{
    // Run on a table whose free list is in index order, which a fresh process has; other tests may
    // have left it in any order, so only the relative rules are checked: the indices of the first
    // starts are distinct, and a start after ends gets the most recently freed index.
    std::vector<std::unique_ptr<SystemStream>> streams(4);
    streams[0] = std::make_unique<SystemStream>();
    streams[1] = std::make_unique<SystemStream>();
    PB_INT a = streams[0]->idx(), b = streams[1]->idx();
    EXPECT_NE(a, b);
    streams[0]->end();
    streams[2] = std::make_unique<SystemStream>();
    EXPECT_EQ(streams[2]->idx(), a);
    streams[1]->end();
    streams[2]->end();
    streams[3] = std::make_unique<SystemStream>();
    EXPECT_EQ(streams[3]->idx(), a);  // freed after b
    streams[0] = std::make_unique<SystemStream>();
    EXPECT_EQ(streams[0]->idx(), b);
}

// In a fresh process the first stream gets index 0 and the next 1; index 0 comes back after its end.
TEST(TrSystemSlotsDeathTest, FirstIndicesInFreshProcess)
{
    // A forked child would inherit the parent's slots, and any lock a runtime thread held then.
    pbtest::deathTestsInAFreshProgram();
    EXPECT_EXIT(
        {
            auto first = std::make_unique<SystemStream>();
            SystemStream second;
            bool ok = first->idx() == 0 && second.idx() == 1;
            first.reset();
            SystemStream third;
            ok = ok && third.idx() == 0;
            third.end();
            second.end();
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The 4097th live stream makes the table grow by 4096; the live indices are exactly 0..4096.
TEST(TrSystemSlots, TableGrowsBy4096)
{
    PB_INT before = tr___SystemDbgStreamsArrayLength();
    std::vector<std::unique_ptr<SystemStream>> streams;
    std::set<PB_INT> indices;
    for (int i = 0; i < TR_STREAMS_GROW + 1; i++) {
        streams.push_back(std::make_unique<SystemStream>());
        indices.insert(streams.back()->idx());
    }
    EXPECT_EQ(indices.size(), (size_t)TR_STREAMS_GROW + 1);
    EXPECT_EQ(*indices.begin(), 0);
    EXPECT_EQ(*indices.rbegin(), TR_STREAMS_GROW);
    EXPECT_EQ(tr___SystemDbgStreamsArrayLength(), std::max<PB_INT>(before, 2 * TR_STREAMS_GROW));
    streams.clear();
    EXPECT_EQ(tr___SystemDbgStreamsArrayLength(), std::max<PB_INT>(before, 2 * TR_STREAMS_GROW));
}

// Freed link entries are kept for reuse, at most 16384 of them.
TEST(TrSystemSlots, LinkFreeListStopsAt16384)
{
    SystemStream a, b;
    const PB_INT links = TR_LINKS_FREE_MAX + 100;
    for (PB_INT i = 0; i < links; i++) tr___SystemStreamSetLink(a.idx(), nullptr, b.idx(), nullptr, TR_LINK_FLAG_FORWARD);
    EXPECT_EQ(tr___SystemDbgLinksFreeLength(), 0) << "new links take the free entries first";
    b.end();  // frees every link of b, the destination of all of them
    EXPECT_EQ(tr___SystemDbgLinksFreeLength(), TR_LINKS_FREE_MAX);
    SystemStream c;
    tr___SystemStreamSetLink(a.idx(), nullptr, c.idx(), nullptr, TR_LINK_FLAG_FORWARD);
    EXPECT_EQ(tr___SystemDbgLinksFreeLength(), TR_LINKS_FREE_MAX - 1);
}

// Without a marked-only backend a mark stays on the stream it is set on.
TEST(TrSystemSlots, MarksDoNotSpreadWithoutMarkedBackend)
{
    SystemStream a, b;
    tr___SystemStreamSetLink(a.idx(), nullptr, b.idx(), nullptr, TR_LINK_FLAG_BIDIRECTIONAL);
    auto mark = pb::adopt(trMarkCreate());
    tr___SystemStreamSetExplicitMark(a.idx(), mark.get());
    EXPECT_TRUE(tr___SystemStreamHasExplicitMark(a.idx(), mark.get()));
    EXPECT_FALSE(tr___SystemStreamHasRelayedMark(a.idx(), mark.get()));
    EXPECT_FALSE(tr___SystemStreamHasExplicitMark(b.idx(), mark.get()));
    EXPECT_FALSE(tr___SystemStreamHasRelayedMark(b.idx(), mark.get()));
    tr___SystemStreamDelExplicitMark(b.idx(), mark.get());  // not held: nothing happens
    tr___SystemStreamDelExplicitMark(a.idx(), mark.get());
    EXPECT_FALSE(tr___SystemStreamHasExplicitMark(a.idx(), mark.get()));
    // Set again after removal, and left for the stream's end to remove.
    tr___SystemStreamSetExplicitMark(a.idx(), mark.get());
}

TEST(TrFlags, AnchorAndLinkFlags)
{
    std::set<PB_INT> anchorValid = {9, 10, 12, 17, 18, 20};
    for (PB_INT flags = -2; flags <= 64; flags++) {
        EXPECT_EQ(trAnchorFlagsValid(flags), anchorValid.count(flags) == 1) << flags;
        EXPECT_EQ(trLinkFlagsValid(flags), flags == 1 || flags == 2 || flags == 4) << flags;
    }
    for (PB_INT flags : {PB_INT_MIN, PB_INT_MAX, (PB_INT)1 << 32 | 9, (PB_INT)1 << 40 | 1}) {
        EXPECT_FALSE(trAnchorFlagsValid(flags));
        EXPECT_FALSE(trLinkFlagsValid(flags));
    }
}

TEST(TrMark, CountsExplicitHolders)
{
    auto mark = pb::adopt(trMarkCreate());
    EXPECT_EQ(tr___MarkExplicitIncrement(mark.get()), 1);
    EXPECT_EQ(tr___MarkExplicitIncrement(mark.get()), 2);
    EXPECT_EQ(tr___MarkExplicitDecrement(mark.get()), 1);
    EXPECT_EQ(tr___MarkExplicitDecrement(mark.get()), 0);
    auto other = pb::adopt(trMarkCreate());
    EXPECT_FALSE(trMarkEquals(mark.get(), other.get()));
    EXPECT_TRUE(trMarkEquals(mark.get(), mark.get()));
}

// Misuse aborts with the assertion text as the report's expression.
struct Misuse {
    const char *name;
    void (*run)();
    const char *file;
    const char *expression;
};

const char *const kSystem = "source/tr/tr_system";
const char *const kLink = "source/tr/tr_system_link";
const char *const kMark = "source/tr/tr_system_mark";

PB_INT endedIndex()
{
    SystemStream s;
    PB_INT idx = s.idx();
    s.end();
    return idx;
}

const Misuse kMisuses[] = {
    {"negative index", [] { tr___SystemStreamEnd(-1); }, kSystem, "idx >= 0"},
    {"index beyond the table", [] { tr___SystemStreamEnd(PB_INT_MAX); }, kSystem, "idx < tr___SystemStreamsArrayLength"},
    {"ended stream", [] { tr___SystemStreamEnd(endedIndex()); }, kSystem, "thisStream->ident"},
    {"start without title",
     [] { tr___SystemStreamStart(pb::adopt(pbIdentifierCreate()).get(), nullptr); }, kSystem, "title"},
    {"start without identifier", [] { tr___SystemStreamStart(nullptr, str("T").get()); }, kSystem, "ident"},
    {"property name not camel case",
     [] {
         SystemStream s;
         tr___SystemStreamSetProperty(s.idx(), str("Bad Name").get(), nullptr);
     },
     kSystem, "pbNameCamelCaseOk( prop, PB_TRUE )"},
    {"property name changed after it was checked",
     [] {
         SystemStream s;
         auto value = pb::adopt(trPropertyValueCreateBool(PB_TRUE));
         auto name = str("good");
         // Deleting holds no reference to the name: only the check's own keeps it from changing.
         tr___SystemStreamDelProperty(s.idx(), name.get());
         pbStringAppendCstr(name.ptr(), " bad", -1);
         tr___SystemStreamSetProperty(s.idx(), name.get(), value.get());
     },
     kSystem, "pbNameCamelCaseOk( prop, PB_TRUE )"},
    {"property without value",
     [] {
         SystemStream s;
         tr___SystemStreamSetProperty(s.idx(), str("good").get(), nullptr);
     },
     kSystem, "value"},
    {"message without text",
     [] {
         SystemStream s;
         tr___SystemStreamMessage(s.idx(), PB_FALSE, nullptr, nullptr);
     },
     kSystem, "text"},
    {"time sync negative timestamp", [] { tr___SystemTimeSync(-1, pb::adopt(pbTimeNow()).get(), 0); }, kSystem,
     "timestamp >= 0"},
    {"time sync without time", [] { tr___SystemTimeSync(0, nullptr, 0); }, kSystem, "tm"},
    {"time sync offset beyond a day", [] { tr___SystemTimeSync(0, pb::adopt(pbTimeNow()).get(), 86401); }, kSystem,
     "utcOffset >= -86400 && utcOffset <= 86400"},
    {"registration without backends", [] { tr___SystemBackendRegisterUnregister(nullptr, nullptr); }, kSystem,
     "reg || unreg"},
    {"replay without property records",
     [] { tr___SystemBackendSetPropertiesAndLinks(nullptr, nullptr, pb::adopt(pbVectorCreate()).get()); }, kSystem,
     "sortedPropRecs"},
    {"link flags 3",
     [] {
         SystemStream a, b;
         tr___SystemStreamSetLink(a.idx(), nullptr, b.idx(), nullptr, 3);
     },
     kLink, "trLinkFlagsValid( linkFlags )"},
    {"link to an ended stream",
     [] {
         SystemStream a;
         tr___SystemStreamSetLink(a.idx(), nullptr, endedIndex(), nullptr, 1);
     },
     kLink, "destStream->ident"},
    {"link from a negative index",
     [] {
         SystemStream a;
         tr___SystemStreamSetLink(-1, nullptr, a.idx(), nullptr, 1);
     },
     kLink, "sourceIdx >= 0"},
    {"link deletion without annotation",
     [] {
         SystemStream a;
         tr___SystemStreamDelLink(a.idx(), nullptr);
     },
     kLink, "annotation"},
    {"mark set twice",
     [] {
         SystemStream a;
         auto mark = pb::adopt(trMarkCreate());
         tr___SystemStreamSetExplicitMark(a.idx(), mark.get());
         tr___SystemStreamSetExplicitMark(a.idx(), mark.get());
     },
     kMark, "!pbDictHasObjKey( thisStream->marksExplicit, trMarkObj( mark ) )"},
    {"null mark",
     [] {
         SystemStream a;
         tr___SystemStreamHasRelayedMark(a.idx(), nullptr);
     },
     kMark, "mark"},
    {"mark count below zero", [] { tr___MarkExplicitDecrement(pb::adopt(trMarkCreate()).get()); },
     "source/tr/tr_mark", "mark->cnt > 0"},
};

TEST(TrSystemDeathTest, MisuseAborts)
{
    for (const Misuse &m : kMisuses) {
        SCOPED_TRACE(m.name);
        EXPECT_DEATH(m.run(), pbtest::abortReport(m.file, m.expression));
    }
}

}  // namespace

}  // namespace tr_system_slots_test
