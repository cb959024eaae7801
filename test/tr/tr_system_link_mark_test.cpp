/* Links and marks in the trace system, against recording backends: annotated slots emptied with the
   right streamDelLink notices, many annotations found again after deletes, the replay of newly marked streams to marked-only backends, the relay
   table of the link flags, clearing relayed copies, and a relay deeper than a small thread stack. */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "tr/tr_anchor_flags.h"
#include "tr/tr_mark.h"
#include "tr/tr_property_value.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"
#include "tr/tr_test_support.h"

namespace tr_system_link_mark_test {

namespace {

using trtest::RecordingBackend;
using trtest::str;
using trtest::SystemStream;
using Lines = std::vector<std::string>;

/* Four streams named A to D (titles TA to TD); the letters in lines are translated to their indices. */
struct Streams {
    SystemStream a{"TA"}, b{"TB"}, c{"TC"}, d{"TD"};

    PB_INT operator[](char name) const
    {
        switch (name) {
        case 'A': return a.idx();
        case 'B': return b.idx();
        case 'C': return c.idx();
        default: return d.idx();
        }
    }

    std::string line(const std::string &text) const
    {
        std::istringstream in(text);
        std::string word, out;
        while (in >> word) {
            if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'D') word = std::to_string((*this)[word[0]]);
            out += (out.empty() ? "" : " ") + word;
        }
        return out;
    }

    Lines lines(const Lines &texts) const
    {
        Lines out;
        for (const std::string &t : texts) out.push_back(line(t));
        return out;
    }
};

pb::Ref<pbString> annotation(const char *text) { return text ? str(text) : pb::Ref<pbString>(); }

void link(const Streams &s, char src, const char *srcAnn, char dest, const char *destAnn, PB_INT flags = 1)
{
    tr___SystemStreamSetLink(s[src], annotation(srcAnn).get(), s[dest], annotation(destAnn).get(), flags);
}

/* The setLink lines a newly registered backend replays: the live links. */
Lines liveLinks()
{
    RecordingBackend probe;
    Lines out;
    for (const std::string &l : probe.lines())
        if (l.rfind("setLink", 0) == 0) out.push_back(l);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(TrSystemLinks, AnnotatedSlots)
{
    struct Row {
        const char *name;
        std::function<void(const Streams &)> actions;
        Lines expected;  // what an all-streams backend receives
        Lines live;      // the links left
    };
    const Row rows[] = {
        {"a new link takes both slots of an old one",
         [](const Streams &s) {
             link(s, 'A', "peer", 'B', "up");
             link(s, 'A', "peer", 'C', "up");
         },
         {"setLink A peer B up 1", "delLink B up", "setLink A peer C up 1"},
         {"setLink A peer C up 1"}},
        {"the same link again replaces it silently",
         [](const Streams &s) {
             link(s, 'A', "peer", 'B', "up");
             link(s, 'A', "peer", 'B', "up");
         },
         {"setLink A peer B up 1", "setLink A peer B up 1"},
         {"setLink A peer B up 1"}},
        {"an old far end without annotation is not named",
         [](const Streams &s) {
             link(s, 'A', "peer", 'B', nullptr);
             link(s, 'A', "peer", 'B', "up", 2);
         },
         {"setLink A peer B - 1", "setLink A peer B up 2"},
         {"setLink A peer B up 2"}},
        {"links without annotations never replace each other",
         [](const Streams &s) {
             link(s, 'A', nullptr, 'B', nullptr);
             link(s, 'A', nullptr, 'B', nullptr);
         },
         {"setLink A - B - 1", "setLink A - B - 1"},
         {"setLink A - B - 1", "setLink A - B - 1"}},
        {"the source's slot found among its incoming links",
         [](const Streams &s) {
             link(s, 'B', "x", 'A', "peer");
             link(s, 'A', "peer", 'C', "y");
         },
         {"setLink B x A peer 1", "delLink B x", "setLink A peer C y 1"},
         {"setLink A peer C y 1"}},
        {"the destination's slot found among its incoming links",
         [](const Streams &s) {
             link(s, 'C', "z", 'B', "up");
             link(s, 'A', nullptr, 'B', "up", 4);
         },
         {"setLink C z B up 1", "delLink C z", "setLink A - B up 4"},
         {"setLink A - B up 4"}},
        {"the destination's slot found among its outgoing links",
         [](const Streams &s) {
             link(s, 'B', "up", 'D', "w");
             link(s, 'A', nullptr, 'B', "up");
         },
         {"setLink B up D w 1", "delLink D w", "setLink A - B up 1"},
         {"setLink A - B up 1"}},
        {"deleting by annotation names both annotated ends",
         [](const Streams &s) {
             link(s, 'A', "peer", 'D', "down");
             link(s, 'A', nullptr, 'C', nullptr);
             tr___SystemStreamDelLink(s['A'], str("peer").get());
             tr___SystemStreamDelLink(s['A'], str("peer").get());
         },
         {"setLink A peer D down 1", "setLink A - C - 1", "delLink A peer", "delLink D down"},
         {"setLink A - C - 1"}},
        {"deleting by the far annotation, the near end unannotated",
         [](const Streams &s) {
             link(s, 'A', nullptr, 'D', "down");
             tr___SystemStreamDelLink(s['D'], str("down").get());
         },
         {"setLink A - D down 1", "delLink D down"},
         {}},
        {"a link to itself holds one annotation at both ends; its outgoing end is found",
         [](const Streams &s) {
             link(s, 'A', "self", 'A', "self");
             link(s, 'A', "self", 'B', nullptr);
         },
         {"setLink A self A self 1", "delLink A self", "setLink A self B - 1"},
         {"setLink A self B - 1"}},
        {"a link to itself with two annotations is found by either",
         [](const Streams &s) {
             link(s, 'A', "out", 'A', "in");
             link(s, 'C', nullptr, 'A', "in");
             link(s, 'A', "out", 'D', nullptr);
         },
         {"setLink A out A in 1", "delLink A out", "setLink C - A in 1", "setLink A out D - 1"},
         {"setLink A out D - 1", "setLink C - A in 1"}},
        {"a link to itself replaced at its outgoing end names its incoming one",
         [](const Streams &s) {
             link(s, 'A', "out", 'A', "in");
             link(s, 'A', "out", 'D', nullptr);
         },
         {"setLink A out A in 1", "delLink A in", "setLink A out D - 1"},
         {"setLink A out D - 1"}},
        {"an annotation freed by a delete is taken again",
         [](const Streams &s) {
             link(s, 'A', "peer", 'B', "up");
             tr___SystemStreamDelLink(s['B'], str("up").get());
             link(s, 'C', "x", 'B', "up");
             link(s, 'D', "y", 'B', "up");
         },
         {"setLink A peer B up 1", "delLink A peer", "delLink B up", "setLink C x B up 1", "delLink C x",
          "setLink D y B up 1"},
         {"setLink D y B up 1"}},
        {"a stream's end frees its links without notice",
         [](const Streams &s) {
             link(s, 'A', "peer", 'B', "up");
             const_cast<Streams &>(s).b.end();  // rows see the streams const
             link(s, 'A', "peer", 'C', nullptr);
         },
         {"setLink A peer B up 1", "streamEnd B", "setLink A peer C - 1"},
         {"setLink A peer C - 1"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Streams s;
        RecordingBackend backend;
        backend.clear();
        // Line texts name B by its index before it may end.
        Lines expected = s.lines(row.expected), live = s.lines(row.live);
        std::sort(live.begin(), live.end());
        row.actions(s);
        EXPECT_EQ(backend.lines(), expected);
        EXPECT_EQ(liveLinks(), live);
    }
}

// Many annotations at one stream, some deleted from the middle and some replaced: every one left is
// still found by its annotation, and a new backend replays the live links in the order they were set.
TEST(TrSystemLinks, ManyAnnotationsFoundAfterDeletes)
{
    Streams s;
    const int count = 300;
    auto name = [](const char *prefix, int i) { return prefix + std::to_string(i); };
    for (int i = 0; i < count; i++) link(s, 'A', name("out", i).c_str(), 'B', name("in", i).c_str());
    RecordingBackend backend;
    backend.clear();
    Lines expected, live;
    for (int i = 0; i < count; i += 3) {
        tr___SystemStreamDelLink(s['A'], str(name("out", i).c_str()).get());
        expected.push_back(s.line("delLink A " + name("out", i)));
        expected.push_back(s.line("delLink B " + name("in", i)));
    }
    for (int i = 1; i < count; i += 3) {
        link(s, 'C', nullptr, 'B', name("in", i).c_str());
        expected.push_back(s.line("delLink A " + name("out", i)));
        expected.push_back(s.line("setLink C - B " + name("in", i) + " 1"));
    }
    for (int i = 2; i < count; i += 3) live.push_back(s.line("setLink A " + name("out", i) + " B " + name("in", i) + " 1"));
    for (int i = 1; i < count; i += 3) live.push_back(s.line("setLink C - B " + name("in", i) + " 1"));
    EXPECT_EQ(backend.lines(), expected);
    RecordingBackend probe;
    EXPECT_EQ(trtest::matching(probe.lines(), "setLink"), live);
    // The links left are each found once more: deleting them names both ends.
    backend.clear();
    for (int i = 2; i < count; i += 3) tr___SystemStreamDelLink(s['B'], str(name("in", i).c_str()).get());
    EXPECT_EQ(backend.lines().size(), 2u * (count / 3));
}

void setInt(PB_INT idx, const char *name, PB_INT value)
{
    tr___SystemStreamSetProperty(idx, str(name).get(), pb::adopt(trPropertyValueCreateInt(value)).get());
}

// A new link to an unmarked stream carries the mark there: the marked-only backend gets the stream's
// start, its properties and the link, once.
TEST(TrSystemLinks, NewLinkReplaysNewlyMarkedStreams)
{
    Streams s;
    setInt(s['B'], "b", 2);
    RecordingBackend marked(TR_BACKEND_FLAG_MARKED);
    auto mark = pb::adopt(trMarkCreate());
    tr___SystemStreamSetExplicitMark(s['A'], mark.get());
    marked.clear();
    link(s, 'A', "out", 'B', "in");
    link(s, 'C', nullptr, 'D', nullptr);  // neither marked
    EXPECT_EQ(marked.lines(), s.lines({"streamStart B TB", "setProperty B b=2", "setLink A out B in 1"}));
    link(s, 'B', nullptr, 'A', nullptr, TR_LINK_FLAG_BIDIRECTIONAL);  // both marked already
    EXPECT_EQ(marked.lines().back(), s.line("setLink B - A - 4"));
}

struct Levels {
    bool explicitLevel, relayed;
    bool operator==(const Levels &) const = default;
};

Levels levels(PB_INT idx, trMark *mark)
{
    return {(bool)tr___SystemStreamHasExplicitMark(idx, mark), (bool)tr___SystemStreamHasRelayedMark(idx, mark)};
}

void PrintTo(const Levels &l, std::ostream *os) { *os << "{explicit " << l.explicitLevel << ", relayed " << l.relayed << "}"; }

// The relay table: what the far stream B holds after a mark reaches A at the explicit level (set on
// A) or at the relayed level (set on Z, linked Z -> A with flag 1), for each flag and direction.
TEST(TrSystemMarks, RelayTable)
{
    struct Row {
        bool viaZ;         // the mark reaches A at the relayed level
        bool aIsSource;    // the link A -> B, else B -> A
        PB_INT flags;
        Levels b;
    };
    const Row rows[] = {
        {false, true, 1, {false, true}},  {false, false, 1, {false, false}}, {false, true, 2, {false, true}},
        {false, false, 2, {false, true}}, {false, true, 4, {true, false}},   {false, false, 4, {true, false}},
        {true, true, 1, {false, true}},   {true, false, 1, {false, false}},  {true, true, 2, {false, false}},
        {true, false, 2, {false, true}},  {true, true, 4, {false, true}},    {true, false, 4, {false, true}},
    };
    RecordingBackend marked(1);
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "via Z " << row.viaZ << ", A is source " << row.aIsSource
                                          << ", flags " << row.flags);
        SystemStream z("Z"), a("A"), b("B");
        tr___SystemStreamSetLink(z.idx(), nullptr, a.idx(), nullptr, TR_LINK_FLAG_FORWARD);
        if (row.aIsSource) tr___SystemStreamSetLink(a.idx(), nullptr, b.idx(), nullptr, row.flags);
        else tr___SystemStreamSetLink(b.idx(), nullptr, a.idx(), nullptr, row.flags);
        auto mark = pb::adopt(trMarkCreate());
        tr___SystemStreamSetExplicitMark(row.viaZ ? z.idx() : a.idx(), mark.get());
        EXPECT_TRUE(row.viaZ ? levels(a.idx(), mark.get()).relayed : levels(a.idx(), mark.get()).explicitLevel);
        EXPECT_EQ(levels(b.idx(), mark.get()), row.b);
    }
}

// Without a marked-only backend a mark stays where it is set; the first one to register brings the
// relay up to date, and its registration shows the newly marked stream.
TEST(TrSystemMarks, FirstMarkedBackendRelaysMarks)
{
    Streams s;
    link(s, 'A', nullptr, 'B', nullptr);
    auto mark = pb::adopt(trMarkCreate());
    tr___SystemStreamSetExplicitMark(s['A'], mark.get());
    EXPECT_EQ(levels(s['B'], mark.get()), (Levels{false, false}));
    RecordingBackend marked(1);
    EXPECT_EQ(levels(s['B'], mark.get()), (Levels{false, true}));
    Lines lines = marked.lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
              s.lines({"streamStart A TA", "streamStart B TB", "setLink A - B - 1", "tool qjwo trLive"}));
}

// With a marked-only backend: A -> B -> C with flag 1; marking A marks B and C; the backend gets their
// starts in relay order, then their properties and links merged by timestamp.
TEST(TrSystemMarks, ChainIsReplayed)
{
    Streams s;
    RecordingBackend marked(1), all(0);
    setInt(s['A'], "a", 1);
    link(s, 'A', nullptr, 'B', nullptr);
    link(s, 'B', nullptr, 'C', nullptr);
    setInt(s['C'], "c", 3);
    marked.clear();
    all.clear();
    auto mark = pb::adopt(trMarkCreate());
    tr___SystemStreamSetExplicitMark(s['A'], mark.get());
    Lines lines = marked.lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), s.lines({"streamStart A TA", "streamStart B TB", "streamStart C TC"}));
    Lines records(lines.begin() + 3, lines.end());
    auto events = marked.events();
    for (size_t i = 3; i + 1 < events.size(); i++) EXPECT_LE(events[i].timestamp, events[i + 1].timestamp);
    Lines expected = s.lines({"setLink A - B - 1", "setLink B - C - 1", "setProperty A a=1", "setProperty C c=3"});
    std::sort(records.begin(), records.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(records, expected);
    EXPECT_EQ(all.lines(), Lines()) << "marks are not events of all-streams backends";
    EXPECT_EQ(levels(s['C'], mark.get()), (Levels{false, true}));
}

// Relayed copies stay while any stream holds the mark explicitly; when the last one lets go they
// are cleared and every stream left without marks ends for the marked-only backend.
TEST(TrSystemMarks, ClearingRelayedCopies)
{
    Streams s;
    link(s, 'A', nullptr, 'C', nullptr);
    link(s, 'B', nullptr, 'C', nullptr);
    link(s, 'C', nullptr, 'D', nullptr);
    RecordingBackend marked(1);
    auto mark = pb::adopt(trMarkCreate());
    auto other = pb::adopt(trMarkCreate());
    tr___SystemStreamSetExplicitMark(s['A'], mark.get());
    tr___SystemStreamSetExplicitMark(s['B'], mark.get());
    tr___SystemStreamSetExplicitMark(s['D'], other.get());
    marked.clear();
    tr___SystemStreamDelExplicitMark(s['A'], mark.get());
    EXPECT_EQ(marked.take(), s.lines({"streamEnd A"})) << "A held only its own mark";
    EXPECT_EQ(levels(s['C'], mark.get()), (Levels{false, true})) << "B still holds it: the copies stay";
    EXPECT_EQ(levels(s['D'], mark.get()), (Levels{false, true}));
    tr___SystemStreamDelExplicitMark(s['B'], mark.get());
    EXPECT_EQ(marked.lines(), s.lines({"streamEnd B", "streamEnd C"}));
    EXPECT_EQ(levels(s['D'], mark.get()), (Levels{false, false}));
    EXPECT_EQ(levels(s['D'], other.get()), (Levels{true, false}));
    // A stream that is marked again starts again for the backend; its end ends it once.
    marked.clear();
    tr___SystemStreamSetExplicitMark(s['C'], mark.get());
    Lines expected = s.lines({"streamStart C TC", "setLink C - D - 1", "streamEnd C"});
    s.c.end();
    EXPECT_EQ(marked.lines(), expected);
}

// The relay keeps its work on the heap: a chain far longer than a small stack allows for a recursion
// is marked to its end on a thread with a 128 KiB stack.
TEST(TrSystemMarks, LongChainOnSmallStack)
{
    const int length = 3000;
    std::vector<std::unique_ptr<SystemStream>> chain;
    for (int i = 0; i < length; i++) {
        chain.push_back(std::make_unique<SystemStream>("CHAIN"));
        if (i) tr___SystemStreamSetLink(chain[i - 1]->idx(), nullptr, chain[i]->idx(), nullptr, TR_LINK_FLAG_FORWARD);
    }
    RecordingBackend marked(1);
    auto mark = pb::adopt(trMarkCreate());
    struct Work {
        PB_INT head;
        trMark *mark;
    } work{chain.front()->idx(), mark.get()};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *arg) -> void * {
                      auto *w = static_cast<Work *>(arg);
                      tr___SystemStreamSetExplicitMark(w->head, w->mark);
                      return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(levels(chain.back()->idx(), mark.get()), (Levels{false, true}));
    // start, time sync and "trLive", then each stream's start and each link once.
    EXPECT_EQ(marked.lines().size(), 3u + 2 * length - 1);
}

}  // namespace

}  // namespace tr_system_link_mark_test
