/* Anchors and the links they make, against a recording backend: directions and link flags, the
   annotation slots a new link frees, the release of an uncompleted anchor, a second completion;
   released annotated links leave no live string at shutdown. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"
#include "tr/tr_anchor.h"
#include "tr/tr_lines.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_stream.h"
#include "tr/tr_stream_internal.h"

namespace tr_anchor_test {

namespace {

using namespace trlines;
using Lines = std::vector<std::string>;

// Checks which link calls reach a trace backend when anchors are created, completed and released.
// The fixture holds a recording backend and four streams; its tests make links, compare the
// recorded lines with lines built from the stream indices, and clear the log between steps so that
// a comparison covers one change. The death tests work in child processes: one restarts the
// runtime there and reports through its exit status whether a string stayed alive, the other
// matches the text of the failed check.
pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

/* Four streams and a recording backend that has seen their starts. */
class AnchorTest : public ::testing::Test {
public:
    // Also called by AnnotationSlotsTable before each case. Assigning new streams drops the
    // fixture's references to the old ones, and the indices are read again because the new streams
    // have their own.
    void SetUp() override
    {
        for (int k = 0; k < 4; k++) {
            streams[k] = pb::adopt(trStreamCreateCstr(std::string(1, char('A' + k)).c_str(), -1));
            idx[k] = tr___StreamIndex(streams[k].get());
        }
        // Comes last, so that neither the start lines of the new streams nor the end lines of
        // replaced ones show up in a test's comparison.
        rec.clear();
    }

    /* Links s to d through an outgoing anchor with link flag 1 and the given annotations. */
    void link(int s, const char *srcAnn, int d, const char *destAnn)
    {
        pb::Ref<trAnchor> anchor = pb::adopt(
            trAnchorCreateWithAnnotationCstr(streams[s].get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD, srcAnn, -1));
        // The anchor is released on return, after its completion, and so adds no line of its own.
        trAnchorCompleteWithAnnotationCstr(anchor.get(), streams[d].get(), destAnn, -1);
    }

    // Declared before the streams: it is constructed before they start and destroyed after they
    // are released, so their end calls still find a live recorder.
    trtest::RecordingBackend rec{0};
    pb::Ref<trStream> streams[4];
    PB_INT idx[4] = {};
    // Same order as the titles given in SetUp, so streams[C] is the stream titled "C" and idx[C]
    // its index.
    enum { A, B, C, D };
};

// The anchor flags are a direction plus one link flag. 9 is 8 + 1: outgoing with link flag 1; 20
// is 16 + 4: incoming with link flag 4. The backend is given the link flag without the direction.
TEST_F(AnchorTest, FlagsChooseDirectionAndLinkFlag)
{
    struct Case {
        PB_INT anchorFlags;
        bool outgoing;
        PB_INT linkFlags;
    } cases[] = {{9, true, 1}, {10, true, 2}, {12, true, 4}, {17, false, 1}, {18, false, 2}, {20, false, 4}};
    for (const Case &c : cases) {
        pb::Ref<trAnchor> anchor = pb::adopt(trAnchorCreate(streams[A].get(), c.anchorFlags));
        trAnchorComplete(anchor.get(), streams[B].get());
        // The direction decides which stream is the source. For 9 the line runs from A, the
        // anchor's stream, to B; for 17 it runs from B, the completing stream, to A.
        const Lines expected{c.outgoing ? setLink(idx[A], nullptr, idx[B], nullptr, c.linkFlags)
                                        : setLink(idx[B], nullptr, idx[A], nullptr, c.linkFlags)};
        EXPECT_EQ(rec.lines(), expected) << c.anchorFlags;
        rec.clear();
    }
}

TEST_F(AnchorTest, AnnotationFormsOfCreationAndCompletion)
{
    // Serves as plain text and as a format. Plain with length 1 it gives "w" and with length 2
    // "w%", the percent sign taken literally; as a format read up to its zero, with the argument
    // 6, it gives "w6".
    const PB_CHAR wide[] = {'w', '%', 'i', 0};
    const PB_INT out = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;
    trStream *a = streams[A].get(), *b = streams[B].get();
    // Pairs each way to create an anchor with the matching way to complete it. A length of 2 cuts
    // "s2xx" to "s2", and -1 reads to the terminator. The casts matter because a variadic call
    // does not convert its arguments to a declared type. Links of earlier cases stay on A and B,
    // so a new case needs annotations not used before at the same stream, or a delLink line would
    // join the expected setLink.
    struct Case {
        std::function<trAnchor *()> create;
        std::function<void(trAnchor *)> complete;
        const char *srcAnn, *destAnn;
    } cases[] = {
        {[&] { return trAnchorCreateWithAnnotation(a, out, str("s1").get()); },
         [&](trAnchor *an) { trAnchorCompleteWithAnnotation(an, b, str("d1").get()); }, "s1", "d1"},
        {[&] { return trAnchorCreateWithAnnotation(a, out, nullptr); },
         [&](trAnchor *an) { trAnchorCompleteWithAnnotation(an, b, nullptr); }, nullptr, nullptr},
        {[&] { return trAnchorCreateWithAnnotationCstr(a, out, "s2xx", 2); },
         [&](trAnchor *an) { trAnchorCompleteWithAnnotationCstr(an, b, "d2", -1); }, "s2", "d2"},
        {[&] { return trAnchorCreateWithAnnotationWcstr(a, out, wide, 1); },
         [&](trAnchor *an) { trAnchorCompleteWithAnnotationWcstr(an, b, wide, 2); }, "w", "w%"},
        {[&] { return trAnchorCreateWithAnnotationFormat(a, out, str("s%i").get(), (PB_INT)4); },
         [&](trAnchor *an) { trAnchorCompleteWithAnnotationFormat(an, b, str("d%i").get(), (PB_INT)4); }, "s4",
         "d4"},
        {[&] { return trAnchorCreateWithAnnotationFormatCstr(a, out, "s%i", -1, (PB_INT)5); },
         [&](trAnchor *an) { trAnchorCompleteWithAnnotationFormatCstr(an, b, "d%i", -1, (PB_INT)5); }, "s5", "d5"},
        {[&] { return trAnchorCreateWithAnnotationFormatWcstr(a, out, wide, -1, (PB_INT)6); },
         [&](trAnchor *an) { trAnchorCompleteWithAnnotationFormatWcstr(an, b, wide, -1, (PB_INT)7); }, "w6", "w7"},
    };
    for (const Case &c : cases) {
        pb::Ref<trAnchor> anchor = pb::adopt(c.create());
        c.complete(anchor.get());
        EXPECT_EQ(rec.lines(), (Lines{setLink(idx[A], c.srcAnn, idx[B], c.destAnn, 1)})) << ann(c.srcAnn);
        rec.clear();
    }
}

/* A new link frees the slots its annotations name at both ends; the old link's other end is named
   in a streamDelLink unless it has no annotation or is the new link's own end. */
TEST_F(AnchorTest, AnnotationSlotsTable)
{
    // The expected lines are functions of the index array, as the indices are known only after
    // SetUp has run for the case. In the first case the new link takes "peer" at A from the link
    // to B: B's "up" is named as deleted, while A's end is not, being an end of the new link. In
    // the second case both old ends belong to the new link, so setLink comes alone.
    struct Case {
        const char *what;
        std::function<void(AnchorTest &)> before;
        std::function<void(AnchorTest &)> change;
        std::function<Lines(const PB_INT *)> lines;
    } cases[] = {
        {"a new link takes A's slot: B's end is named first",
         [](AnchorTest &t) { t.link(A, "peer", B, "up"); }, [](AnchorTest &t) { t.link(A, "peer", C, "up"); },
         [](const PB_INT *i) { return Lines{delLink(i[B], "up"), setLink(i[A], "peer", i[C], "up", 1)}; }},
        {"the same link again replaces the old one silently",
         [](AnchorTest &t) { t.link(A, "peer", B, "up"); }, [](AnchorTest &t) { t.link(A, "peer", B, "up"); },
         [](const PB_INT *i) { return Lines{setLink(i[A], "peer", i[B], "up", 1)}; }},
        {"the old link had no annotation at its other end",
         [](AnchorTest &t) { t.link(A, "peer", C, nullptr); }, [](AnchorTest &t) { t.link(A, "peer", B, nullptr); },
         [](const PB_INT *i) { return Lines{setLink(i[A], "peer", i[B], nullptr, 1)}; }},
        {"the slot at the destination: C's old link from D is removed",
         [](AnchorTest &t) { t.link(D, "down", C, "up"); }, [](AnchorTest &t) { t.link(A, nullptr, C, "up"); },
         [](const PB_INT *i) { return Lines{delLink(i[D], "down"), setLink(i[A], nullptr, i[C], "up", 1)}; }},
        {"an incoming end holds the annotation the new source names",
         [](AnchorTest &t) { t.link(B, "x", A, "peer"); }, [](AnchorTest &t) { t.link(A, "peer", C, nullptr); },
         [](const PB_INT *i) { return Lines{delLink(i[B], "x"), setLink(i[A], "peer", i[C], nullptr, 1)}; }},
        {"unannotated links never replace each other",
         [](AnchorTest &t) { t.link(A, nullptr, B, nullptr); }, [](AnchorTest &t) { t.link(A, nullptr, B, nullptr); },
         [](const PB_INT *i) { return Lines{setLink(i[A], nullptr, i[B], nullptr, 1)}; }},
    };
    for (const Case &c : cases) {
        // Starts the case with new streams whose annotation slots are empty; otherwise links left
        // by the case before would add deletions.
        SetUp();
        c.before(*this);
        rec.clear();
        c.change(*this);
        // idx is read here, after SetUp has refreshed it, and not when the table was built.
        EXPECT_EQ(rec.lines(), c.lines(idx)) << c.what;
    }
}

TEST_F(AnchorTest, UnannotatedLinksAccumulate)
{
    // Both links stay: a backend registered afterwards gets both in its replay.
    link(A, nullptr, B, nullptr);
    link(A, nullptr, B, nullptr);
    // Created after both links, so what it logs about them comes from the replay of the current
    // state and not from the link calls themselves.
    trtest::RecordingBackend late(0);
    Lines links;
    // The replay also holds lines such as start, timeSync and streamStart; this test compares just
    // the links.
    for (const std::string &line : late.lines())
        if (line.rfind("setLink ", 0) == 0) links.push_back(line);
    EXPECT_EQ(links, (Lines{setLink(idx[A], nullptr, idx[B], nullptr, 1), setLink(idx[A], nullptr, idx[B], nullptr, 1)}));
}

TEST_F(AnchorTest, ReleaseOfAnUncompletedAnchor)
{
    // Annotated: the link that holds the annotation at its stream goes, both ends named.
    link(A, "peer", D, "down");
    rec.clear();
    // Created and released without completion. Unlike a replacing link, which names the far end
    // alone, this names both ends, the anchor's own stream first.
    trAnchorRelease(trAnchorCreateWithAnnotationCstr(streams[A].get(), 9, "peer", -1));
    EXPECT_EQ(rec.lines(), (Lines{delLink(idx[A], "peer"), delLink(idx[D], "down")}));
    rec.clear();

    // Again: the slot is empty now. Without annotation, or completed: nothing.
    trAnchorRelease(trAnchorCreateWithAnnotationCstr(streams[A].get(), 9, "peer", -1));
    trAnchorRelease(trAnchorCreate(streams[A].get(), 9));
    // Completion puts a new link into the "peer" slot. The release afterwards must leave that link
    // alone, so no deletion may be logged.
    trAnchor *completed = trAnchorCreateWithAnnotationCstr(streams[A].get(), 9, "peer", -1);
    trAnchorComplete(completed, streams[B].get());
    rec.clear();
    trAnchorRelease(completed);
    EXPECT_EQ(rec.lines(), Lines{});
}

TEST_F(AnchorTest, AnchorKeepsItsStreamUntilCompleted)
{
    // A raw pointer, so that the test decides when the anchor is released relative to its stream.
    trAnchor *anchor = trAnchorCreateWithAnnotationCstr(streams[C].get(), 9, "later", -1);
    const PB_INT c = idx[C];
    // Gives up the fixture's reference. The anchor still holds the stream, so no end line may
    // appear yet.
    streams[C].reset();
    EXPECT_EQ(rec.lines(), Lines{});
    trAnchorComplete(anchor, streams[A].get());
    trAnchorRelease(anchor);
    // The link has to be reported before its source stream ends. The log is read after both
    // completion and release, so the test does not fix which of the two lets the stream go.
    EXPECT_EQ(rec.lines(), (Lines{setLink(c, "later", idx[A], nullptr, 1), end(c)}));
}

// A is the source of one link and the destination of the other, so both directions are covered.
// The backend is told of the stream's end alone and has to drop the links of that index by itself.
TEST_F(AnchorTest, EndingAStreamSendsNoLinkDeletion)
{
    link(A, "peer", B, "up");
    link(C, "x", A, "y");
    rec.clear();
    streams[A].reset();
    EXPECT_EQ(rec.lines(), (Lines{end(idx[A])}));
    // The slots at B and C are free again: a new link there names no old end.
    rec.clear();
    // Uses the very annotations the two old links held at B and C. Had either slot still been
    // taken, a delLink line would come before the setLink.
    link(B, "up", C, "x");
    EXPECT_EQ(rec.lines(), (Lines{setLink(idx[B], "up", idx[C], "x", 1)}));
}

/* The final leak report of a runtime restarted in the child, its lines on standard error; the exit
   status says whether it named a live string. */
bool leakReportNamedAString = false;

void printReportLine(const PB_CHAR *chars, PB_INT length)
{
    std::string line;
    // The line comes with a length and is narrowed to ASCII; any character from 0x80 up becomes a
    // question mark.
    for (PB_INT i = 0; i < length; i++) line += chars[i] < 0x80 ? (char)chars[i] : '?';
    fprintf(stderr, "%s\n", line.c_str());
    // Matches at the start of the line only, as in: PB_STRING (1) "leaked". A line that mentions
    // the name further on does not count.
    if (line.rfind("PB_STRING", 0) == 0) leakReportNamedAString = true;
}

// Runs in the death test's child and ends it with _exit, so no test teardown or exit handler runs
// there. Status 0 means no live string was reported, 1 that one was, and 3 that the module did not
// load.
[[noreturn]] void annotatedLinksThenShutdown(bool leakOne)
{
    // The runtime the test program started has to go first, so that the next startup can set its
    // own flags and report function.
    pbRuntimeShutdown();
    pbRuntimeStartup(PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS | PB_RUNTIME_FLAG_OBJECT_DATABASE |
                         PB_RUNTIME_FLAG_SNAPSHOT_SORT | PB_RUNTIME_FLAG_SNAPSHOT_OBJECT |
                         PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING,
                     -1, printReportLine, nullptr, nullptr, nullptr);
    if (!pbRuntimeTryLoadModule(str("tr").get())) _exit(3);
    {
        // The references live in an inner block, so the streams are released before the shutdown
        // that writes the report.
        pb::Ref<trStream> a = pb::adopt(trStreamCreateCstr("A", -1)), b = pb::adopt(trStreamCreateCstr("B", -1)),
                          c = pb::adopt(trStreamCreateCstr("C", -1));
        auto link = [](trStream *from, const char *srcAnn, trStream *to, const char *destAnn) {
            pb::Ref<trAnchor> anchor = pb::adopt(trAnchorCreateWithAnnotationCstr(from, 9, srcAnn, -1));
            trAnchorCompleteWithAnnotationCstr(anchor.get(), to, destAnn, -1);
        };
        link(a.get(), "peer", b.get(), "up");
        link(a.get(), "peer", c.get(), "up");  // replaces the first
        link(b.get(), "x", c.get(), "y");
        trAnchorRelease(trAnchorCreateWithAnnotationCstr(b.get(), 9, "x", -1));  // deletes the last
        // This link is neither replaced nor deleted: its annotations have to go when the streams
        // do.
        link(c.get(), "z", a.get(), "w");
        // No link holds "never" at this stream, so the release finds an empty slot; the anchor's
        // own annotation must still be freed.
        trAnchorRelease(trAnchorCreateWithAnnotationCstr(a.get(), 9, "never", -1));
        // Drops the sole reference on purpose, to show that the report can find a live string.
        if (leakOne) (void)pbStringCreateFromCstr("leaked", -1);
    }
    pbRuntimeShutdown();
    _exit(leakReportNamedAString ? 1 : 0);
}

TEST(AnchorDeathTest, ReleasedAnnotatedLinksLeaveNoLiveStrings)
{
    pbtest::deathTestsInAFreshProgram();
    // The empty pattern accepts any output; the exit status is what counts, and 0 also proves that
    // the module loaded.
    EXPECT_EXIT(annotatedLinksThenShutdown(false), ::testing::ExitedWithCode(0), "");
    // The report does name a string left alive.
    EXPECT_EXIT(annotatedLinksThenShutdown(true), ::testing::ExitedWithCode(1), "PB_STRING \\(1\\) \"leaked\"");
}

// The flag cases are 24, which is 8 + 16 (both directions and no link flag), 11, which is 8 + 1 +
// 2 (two link flags), and 8 (a direction without a link flag).
TEST(AnchorDeathTest, MisuseAborts)
{
    const std::string file = "source/tr/tr_anchor";
    struct Case {
        std::function<void()> call;
        std::string expression;
    } cases[] = {
        {[] { trAnchorCreate(pb::adopt(trStreamCreateCstr("S", -1)).get(), 24); }, "trAnchorFlagsValid( anchorFlags )"},
        {[] { trAnchorCreate(pb::adopt(trStreamCreateCstr("S", -1)).get(), 11); }, "trAnchorFlagsValid( anchorFlags )"},
        {[] { trAnchorCreate(pb::adopt(trStreamCreateCstr("S", -1)).get(), 8); }, "trAnchorFlagsValid( anchorFlags )"},
        {[] { trAnchorCreate(nullptr, 9); }, "trs"},
        {[] { trAnchorComplete(nullptr, pb::adopt(trStreamCreateCstr("S", -1)).get()); }, "anchor"},
        {[] {
             // The stream and the anchor are valid, so the null stream given to the completion is
             // the sole cause of the abort.
             pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("S", -1));
             trAnchorComplete(pb::adopt(trAnchorCreate(trs.get(), 9)).get(), nullptr);
         },
         "trs"},
        {[] {
             pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("S", -1));
             pb::Ref<trAnchor> anchor = pb::adopt(trAnchorCreate(trs.get(), 9));
             trAnchorComplete(anchor.get(), trs.get());
             // The first completion turned the completed flag from false to true in one atomic
             // step; the second finds it already true, and that check is the expected text.
             trAnchorComplete(anchor.get(), trs.get());
         },
         "!PB___ATOMIC_BOOL_COMPARE_EXCHANGE( &anchor->completed, PB_FALSE, PB_TRUE )"},
    };
    // The call runs in a child process, so the streams and anchors it makes never exist in this
    // one.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace tr_anchor_test
