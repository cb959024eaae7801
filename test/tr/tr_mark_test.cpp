/* Marks on streams: the relay along links of flags 1, 2 and 4 as a marked-only backend sees it, the
   clearing of relayed copies, and a model test of random graphs against the relay table. */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/tr_anchor.h"
#include "tr/tr_backend.h"
#include "tr/tr_lines.h"
#include "tr/tr_mark.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_stream.h"
#include "tr/tr_stream_internal.h"

namespace tr_mark_test {

namespace {

using namespace trlines;
using Lines = std::vector<std::string>;

// The returned reference holds the stream: resetting it ends the stream, which the tests on ending
// and restarting rely on.
pb::Ref<trStream> stream(const std::string &title) { return pb::adopt(trStreamCreateCstr(title.c_str(), -1)); }

// The anchor is released on return, but the link it completed stays in force; callers set their
// marks afterwards and still see them relayed.
void link(trStream *src, trStream *dest, PB_INT linkFlag)
{
    // The direction and the link flag travel in one word, so linkFlag must be one of the link
    // flags 1, 2 or 4 and must not overlap the direction bit.
    pb::Ref<trAnchor> anchor = pb::adopt(trAnchorCreate(src, TR_ANCHOR_FLAG_OUTGOING | linkFlag));
    trAnchorComplete(anchor.get(), dest);
}

// The explicit level also covers copies that came over a flag-4 link, so true does not prove that
// the mark was set on this very stream.
bool hasExplicit(const pb::Ref<trStream> &s, const pb::Ref<trMark> &m)
{
    return trStreamHasExplicitMark(s.get(), m.get());
}
// This level is independent of the explicit one: a stream can hold the same mark at both, as
// stream A does in the table case expecting "BR--".
bool hasRelayed(const pb::Ref<trStream> &s, const pb::Ref<trMark> &m)
{
    return trStreamHasRelayedMark(s.get(), m.get());
}

/* Only the lines of the given kind ("streamStart", "streamEnd", "setLink" ...). */
Lines only(const Lines &lines, const std::string &kind)
{
    // The blank after the kind makes the prefix match exact: "message" does not pick up "message!"
    // lines.
    Lines out;
    for (const std::string &line : lines)
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line);
    return out;
}

TEST(MarkTest, WithoutMarkedBackendMarksStayUntilOneRegisters)
{
    // A backend without the marked flag does not set off the relay, so the mark stays where it was
    // set although the link to B already exists.
    trtest::RecordingBackend all(0);
    pb::Ref<trStream> a = stream("A"), b = stream("B");
    link(a.get(), b.get(), TR_LINK_FLAG_FORWARD);
    pb::Ref<trMark> mark = pb::adopt(trMarkCreate());
    trStreamSetExplicitMark(a.get(), mark.get());
    EXPECT_TRUE(hasExplicit(a, mark));
    EXPECT_FALSE(hasRelayed(a, mark));
    EXPECT_FALSE(hasRelayed(b, mark));
    EXPECT_FALSE(hasExplicit(b, mark));

    // Registering the marked backend is the trigger: the mark set earlier now travels along the
    // existing link, and the new backend gets a start for both streams.
    trtest::RecordingBackend marked(TR_BACKEND_FLAG_MARKED);
    EXPECT_TRUE(hasRelayed(b, mark));
    EXPECT_EQ(only(marked.lines(), "streamStart"),
              (Lines{start(tr___StreamIndex(a.get()), "A"), start(tr___StreamIndex(b.get()), "B")}));
    // Locals go in reverse order, so the marked backend would be the first to disappear. The mark
    // is withdrawn while both backends are still registered.
    trStreamDelExplicitMark(a.get(), mark.get());
}

// Worked case "BBRR": A is marked, flag 4 gives B the explicit level, and B passes relayed copies
// to C by flag 1 and to D by flag 2. D's copy returns to B over flag 2, and B's relayed copy
// returns to A over flag 4, so A and B end with both levels.
TEST(MarkTest, RelayTable)
{
    struct Case {
        const char *what;
        /* Links among streams 0..3 (source, destination, flag), the stream marked explicitly. */
        std::vector<std::array<int, 3>> links;
        // Index of the stream that gets the mark, 0 for A to 3 for D; it also says which stream to
        // clear at the end of the case.
        int marked;
        /* Per stream: '-' none, 'E' explicit level, 'R' relayed level, 'B' both. */
        const char *levels;
    } cases[] = {
        {"flag 1 chain carries forward", {{0, 1, 1}, {1, 2, 1}}, 0, "ERR-"},
        {"flag 1 carries nothing back", {{0, 1, 1}, {1, 2, 1}}, 2, "--E-"},
        {"flag 2 from its destination goes back", {{0, 1, 2}}, 1, "RE--"},
        {"flag 2 from an explicit source goes forward, and back again", {{0, 1, 2}}, 0, "BR--"},
        {"flag 2 carries forward only an explicit mark", {{3, 0, 1}, {0, 1, 2}}, 3, "R--E"},
        {"flag 2 chain backwards at the relayed level", {{0, 1, 2}, {1, 2, 2}}, 2, "RRE-"},
        {"flag 4 keeps the explicit level", {{0, 1, 4}}, 0, "EE--"},
        {"flag 4 both ways", {{0, 1, 4}}, 1, "EE--"},
        {"flag 4 after flag 1 stays relayed", {{0, 1, 1}, {1, 2, 4}}, 0, "ERR-"},
        {"flag 4 relays on at the explicit level", {{0, 1, 4}, {1, 2, 1}, {1, 3, 2}}, 0, "BBRR"},
        {"a cycle ends", {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}}, 1, "RBR-"},
    };
    for (const Case &c : cases) {
        trtest::RecordingBackend marked(TR_BACKEND_FLAG_MARKED);
        std::vector<pb::Ref<trStream>> s;
        for (int k = 0; k < 4; k++) s.push_back(stream(std::string(1, char('A' + k))));
        // The links exist before the mark is set, so a single call has to carry it through the
        // whole graph.
        for (const auto &l : c.links) link(s[l[0]].get(), s[l[1]].get(), l[2]);
        pb::Ref<trMark> mark = pb::adopt(trMarkCreate());
        trStreamSetExplicitMark(s[c.marked].get(), mark.get());
        std::string levels;
        // The string covers four streams even when a case links fewer; unlinked ones must come out
        // as '-', which catches a mark that spreads too far.
        for (int k = 0; k < 4; k++) {
            const bool e = hasExplicit(s[k], mark), r = hasRelayed(s[k], mark);
            // Both levels must be tested first, otherwise 'B' would be reported as 'E'.
            levels += e && r ? 'B' : e ? 'E' : r ? 'R' : '-';
        }
        EXPECT_EQ(levels, c.levels) << c.what;
        trStreamDelExplicitMark(s[c.marked].get(), mark.get());
    }
}

TEST(MarkTest, MarkedBackendSeesStartsThenPropertiesAndLinksByTime)
{
    trtest::RecordingBackend marked(TR_BACKEND_FLAG_MARKED);
    // Dropping what was recorded so far lets the later comparison with an empty list speak for
    // these four streams alone.
    marked.clear();
    pb::Ref<trStream> a = stream("A"), b = stream("B"), c = stream("C"), other = stream("OTHER");
    const PB_INT ia = tr___StreamIndex(a.get()), ib = tr___StreamIndex(b.get()), ic = tr___StreamIndex(c.get());
    trStreamSetPropertyCstrInt(a.get(), "p", -1, 1);
    link(a.get(), b.get(), TR_LINK_FLAG_FORWARD);
    trStreamSetPropertyCstrInt(b.get(), "q", -1, 2);
    link(b.get(), c.get(), TR_LINK_FLAG_FORWARD);
    trStreamSetPropertyCstrInt(c.get(), "r", -1, 3);
    trStreamTextCstr(other.get(), "unmarked", -1);
    // No stream carries a mark yet, so neither starts, properties, links nor the text reach this
    // backend.
    EXPECT_EQ(marked.lines(), Lines{});

    pb::Ref<trMark> mark = pb::adopt(trMarkCreate());
    // Marking A alone brings in B and C through the two forward links, and what was already done
    // on the three streams is replayed to the backend.
    trStreamSetExplicitMark(a.get(), mark.get());
    const Lines lines = marked.lines();
    // Three starts, three properties and two links make eight lines. The check has to stop the
    // test on failure, because the iterators below step past the first three lines.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), (Lines{start(ia, "A"), start(ib, "B"), start(ic, "C")}));
    // Replayed by the timestamps they were made with; equal timestamps leave the order open.
    Lines rest(lines.begin() + 3, lines.end());
    // Both sides are sorted, so the comparison covers content and count but not order among
    // properties and links.
    std::sort(rest.begin(), rest.end());
    Lines expected{setProp(ia, "p", vInt(1)), setProp(ib, "q", vInt(2)), setProp(ic, "r", vInt(3)),
                   setLink(ia, nullptr, ib, nullptr, 1), setLink(ib, nullptr, ic, nullptr, 1)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rest, expected);

    // Live events of marked streams follow; the unmarked one stays out.
    marked.clear();
    trStreamTextCstr(b.get(), "marked", -1);
    trStreamTextCstr(other.get(), "unmarked", -1);
    EXPECT_EQ(marked.lines(), (Lines{message(ib, false, "", "marked")}));
    trStreamDelExplicitMark(a.get(), mark.get());
}

TEST(MarkTest, RelayedCopiesStayUntilNoStreamHoldsTheMark)
{
    trtest::RecordingBackend marked(TR_BACKEND_FLAG_MARKED);
    pb::Ref<trStream> a = stream("A"), b = stream("B"), c = stream("C");
    link(a.get(), c.get(), TR_LINK_FLAG_FORWARD);
    pb::Ref<trMark> mark = pb::adopt(trMarkCreate());
    trStreamSetExplicitMark(a.get(), mark.get());
    // B has no link to C; it matters only as a second explicit holder of the same mark.
    trStreamSetExplicitMark(b.get(), mark.get());
    marked.clear();

    // The mark still has one explicit holder, B, so C keeps its copy although the stream it came
    // from has lost the mark. A holds nothing any more and is ended for the backend.
    trStreamDelExplicitMark(a.get(), mark.get());
    EXPECT_FALSE(hasExplicit(a, mark));
    EXPECT_TRUE(hasRelayed(c, mark));
    EXPECT_EQ(only(marked.lines(), "streamEnd"), (Lines{end(tr___StreamIndex(a.get()))}));
    marked.clear();

    // Removing what the stream does not hold explicitly does nothing.
    trStreamDelExplicitMark(c.get(), mark.get());
    EXPECT_EQ(marked.lines(), Lines{});

    // The last explicit holder goes, which clears the mark from every stream. B and C both become
    // unmarked, so two ends are expected, in either order.
    trStreamDelExplicitMark(b.get(), mark.get());
    EXPECT_FALSE(hasRelayed(c, mark));
    Lines ends = only(marked.lines(), "streamEnd");
    std::sort(ends.begin(), ends.end());
    Lines expected{end(tr___StreamIndex(b.get())), end(tr___StreamIndex(c.get()))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ends, expected);
}

TEST(MarkTest, EndingAMarkedStreamEndsItOnceAndClearsItsMarks)
{
    trtest::RecordingBackend marked(TR_BACKEND_FLAG_MARKED);
    pb::Ref<trStream> a = stream("A"), b = stream("B");
    link(a.get(), b.get(), TR_LINK_FLAG_FORWARD);
    pb::Ref<trMark> mark = pb::adopt(trMarkCreate());
    trStreamSetExplicitMark(a.get(), mark.get());
    // The indexes are read while both streams exist; A's cannot be asked for after the reset
    // below.
    const PB_INT ia = tr___StreamIndex(a.get()), ib = tr___StreamIndex(b.get());
    marked.clear();
    // A was the sole explicit holder, so ending it also clears the copy on B. B itself lives on
    // through its reference but is ended for the marked backend. Comparing the full list of ends
    // shows that A is not ended twice, once for the mark and once for itself.
    a.reset();
    Lines ends = only(marked.lines(), "streamEnd");
    std::sort(ends.begin(), ends.end());
    Lines expected{end(ia), end(ib)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ends, expected);
    EXPECT_FALSE(hasRelayed(b, mark));
}

// The aborting statements run in a child process, so the streams and marks made there do not
// affect the other tests. Setting a mark twice on one stream is an error, whereas removing one
// that is not held is allowed.
TEST(MarkDeathTest, MisuseAborts)
{
    EXPECT_DEATH(
        {
            pb::Ref<trStream> s = stream("S");
            pb::Ref<trMark> mark = pb::adopt(trMarkCreate());
            trStreamSetExplicitMark(s.get(), mark.get());
            trStreamSetExplicitMark(s.get(), mark.get());
        },
        pbtest::abortReport("source/tr/tr_system_mark",
                            "!pbDictHasObjKey( thisStream->marksExplicit, trMarkObj( mark ) )"));
    // The temporary stream lives until the end of the full expression, so the call gets a valid
    // stream and the null mark is the only fault.
    EXPECT_DEATH(trStreamSetExplicitMark(stream("S").get(), nullptr),
                 pbtest::abortReport("source/tr/tr_stream", "mark"));
    EXPECT_DEATH(trStreamHasRelayedMark(stream("S").get(), nullptr),
                 pbtest::abortReport("source/tr/tr_stream", "mark"));
}

/* The model: streams, links and explicit marks as the test set them; the levels each stream should
   hold follow from the relay table by closure over the current links whenever a link or a mark is
   set, and removal follows the clearing rules. */
class MarkModel {
public:
    /* Annotations are 0 (none) or a small number; a link end (stream, annotation) is a slot. */
    struct Link {
        int src, dest, flag, srcAnn, destAnn;
    };
    static constexpr int kLevels = 2;  // 0 explicit level, 1 relayed level

    std::set<int> live;
    std::vector<Link> links;
    // Differs from level 0 of held, which also contains the copies received over flag-4 links;
    // removal works from this set.
    std::map<int, std::set<int>> explicitMarks;       // stream -> marks set on it
    std::map<std::pair<int, int>, std::set<int>> held;  // (stream, level) -> marks
    // When an entry drops to zero, the mark is cleared from all streams at both levels.
    std::map<int, int> counts;                        // mark -> streams holding it explicitly

    bool holds(int s, int level, int m) const
    {
        // A lookup with find leaves the map unchanged, which operator[] would not, and lets the
        // method be const.
        auto it = held.find({s, level});
        return it != held.end() && it->second.count(m);
    }
    bool marked(int s) const { return !empty(s); }
    // An entry may exist with an empty set after marks were erased, so the sets are checked and
    // not just the keys.
    bool empty(int s) const
    {
        for (int level = 0; level < kLevels; level++) {
            auto it = held.find({s, level});
            if (it != held.end() && !it->second.empty()) return false;
        }
        return true;
    }

    // Repeats passes over the links until one adds nothing. With flag-1 links stored as 1->2, 0->1
    // and a mark on 0, the first pass reaches 1, the second reaches 2 and the third ends the loop.
    // Marks are only added and their number is finite, so cycles end too.
    void close()
    {
        for (bool changed = true; changed;) {
            changed = false;
            // Only a real insertion asks for another pass; reporting repeated ones as changes
            // would keep the loop running forever.
            auto add = [&](int s, int level, int m) {
                if (held[{s, level}].insert(m).second) changed = true;
            };
            for (const Link &l : links)
                for (int m : allMarks()) {
                    // The four levels are read before this link adds anything. What it adds is
                    // seen by later links or by the next pass, so the order of links does not
                    // change the result.
                    const bool srcE = holds(l.src, 0, m), srcR = holds(l.src, 1, m);
                    const bool destE = holds(l.dest, 0, m), destR = holds(l.dest, 1, m);
                    if (l.flag == 1 && (srcE || srcR)) add(l.dest, 1, m);
                    // The two directions differ: forward needs the explicit level at the source,
                    // backward takes either level, and both deliver the relayed level.
                    if (l.flag == 2) {
                        if (srcE) add(l.dest, 1, m);
                        if (destE || destR) add(l.src, 1, m);
                    }
                    // Each level crosses unchanged in both directions. This is the one flag that
                    // can write level 0 on another stream.
                    if (l.flag == 4) {
                        if (srcE) add(l.dest, 0, m);
                        if (destE) add(l.src, 0, m);
                        if (srcR) add(l.dest, 1, m);
                        if (destR) add(l.src, 1, m);
                    }
                }
        }
    }

    // Returns a copy, so close() can insert into held while it loops over the marks.
    std::set<int> allMarks() const
    {
        std::set<int> marks;
        for (const auto &[key, set] : held) marks.insert(set.begin(), set.end());
        return marks;
    }

    // The mark must not be set on s already: the set would ignore the repeat but the count would
    // still rise, and the mark would then outlive its last holder.
    void setExplicit(int s, int m)
    {
        explicitMarks[s].insert(m);
        counts[m]++;
        held[{s, 0}].insert(m);
        close();
    }

    void delExplicit(int s, int m)
    {
        // A mark that s merely received is left alone, at whichever level it is held.
        if (!explicitMarks[s].erase(m)) return;
        // Just the explicit level of s goes; its relayed copy and the copies elsewhere stay until
        // the count reaches zero. There is no closure here, so a copy withdrawn now would come
        // back at the next close() if a flag-4 neighbour still holds the mark.
        held[{s, 0}].erase(m);
        if (--counts[m] == 0)
            for (auto &[key, set] : held) set.erase(m);
    }

    /* A new link takes the slots its annotations name: the links holding them go (their relayed
       marks stay). */
    void addLink(int src, int dest, int flag, int srcAnn, int destAnn)
    {
        // Annotation 0 names no slot, so links without annotations pile up side by side. Either
        // end of an old link can occupy the slot, whatever its direction.
        auto holds = [](const Link &l, int stream, int ann) {
            return ann && ((l.src == stream && l.srcAnn == ann) || (l.dest == stream && l.destAnn == ann));
        };
        // The old links go before the new one is stored, or it would match its own slots and be
        // erased. For example, 0->1 with annotation 1 at stream 0 is displaced by 0->2 with
        // annotation 1 at stream 0.
        std::erase_if(links, [&](const Link &l) { return holds(l, src, srcAnn) || holds(l, dest, destAnn); });
        links.push_back({src, dest, flag, srcAnn, destAnn});
        close();
    }

    void endStream(int s)
    {
        // Loops over a copy because delExplicit erases from the original set. Going through it
        // keeps the counts right, so marks whose last holder was s vanish from the other streams
        // too.
        for (int m : std::set<int>(explicitMarks[s])) delExplicit(s, m);
        explicitMarks.erase(s);
        held.erase({s, 0});
        held.erase({s, 1});
        // The links have to go, since a restarted stream reuses the number s and would otherwise
        // inherit relays from its predecessor.
        std::erase_if(links, [&](const Link &l) { return l.src == s || l.dest == s; });
        live.erase(s);
    }

    /* Whether removing m from s now would leave s without a mark that a flag-4 link still gives it at
       the explicit level (the clearing rules withdraw it while the link would relay it again). */
    bool removalKeepsClosure(int s, int m) const
    {
        // With a single explicit holder the removal clears the mark everywhere, so no neighbour is
        // left to relay it back. counts.at needs m to have been set before; the caller checks that
        // s holds it explicitly first.
        if (counts.at(m) <= 1) return true;
        for (const Link &l : links)
            if (l.flag == 4 && ((l.src == s && holds(l.dest, 0, m)) || (l.dest == s && holds(l.src, 0, m))))
                return false;
        return true;
    }
};

TEST(MarkModelTest, RandomGraphsAgreeWithTheRelayTable)
{
    constexpr int kStreams = 7, kMarks = 3, kSteps = 400, kRounds = 6;
    for (unsigned seed = 1; seed <= kRounds; seed++) {
        // The generator gives the same sequence for a given seed, so the seed and step in a
        // failure message are enough to repeat it.
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
        trtest::RecordingBackend marked(TR_BACKEND_FLAG_MARKED);
        std::vector<pb::Ref<trStream>> streams(kStreams);
        std::vector<pb::Ref<trMark>> marks;
        for (int m = 0; m < kMarks; m++) marks.push_back(pb::adopt(trMarkCreate()));
        MarkModel model;
        // Per slot index: whether the marked backend saw a start not yet ended.
        std::map<PB_INT, bool> open;
        for (int s = 0; s < kStreams; s++) {
            streams[s] = stream("S" + std::to_string(s));
            model.live.insert(s);
        }

        for (int step = 0; step < kSteps; step++) {
            // Of ten values of op, four link, three mark, two unmark and one restarts. A link
            // drawn with s equal to t falls through to the marking branch, so no stream is linked
            // to itself.
            const int op = pick(10), s = pick(kStreams), t = pick(kStreams), m = pick(kMarks);
            std::string what;
            if (op < 4 && s != t) {
                static const int kFlags[] = {1, 2, 4};
                static const char *const kAnnotations[] = {nullptr, "a", "b"};
                const int flag = kFlags[pick(3)], srcAnn = pick(3), destAnn = pick(3);
                // The annotation number indexes the name table and goes to the model unchanged: 0
                // is no annotation, 1 is "a", 2 is "b".
                pb::Ref<trAnchor> anchor = pb::adopt(trAnchorCreateWithAnnotationCstr(
                    streams[s].get(), TR_ANCHOR_FLAG_OUTGOING | flag, kAnnotations[srcAnn], -1));
                trAnchorCompleteWithAnnotationCstr(anchor.get(), streams[t].get(), kAnnotations[destAnn], -1);
                model.addLink(s, t, flag, srcAnn, destAnn);
                what = "link " + std::to_string(s) + "->" + std::to_string(t) + " flag " + std::to_string(flag) +
                       " annotations " + std::to_string(srcAnn) + "," + std::to_string(destAnn);
            } else if (op < 7) {
                // A second set of the same mark would abort the process, so the step is skipped
                // with nothing changed on either side.
                if (model.explicitMarks[s].count(m)) continue;
                trStreamSetExplicitMark(streams[s].get(), marks[m].get());
                model.setExplicit(s, m);
                what = "mark " + std::to_string(s) + " with " + std::to_string(m);
            } else if (op < 9) {
                // Removing a mark that is not set explicitly is let through, to check that it does
                // nothing. Skipped are removals after which a flag-4 neighbour would still supply
                // the mark, where the model's next closure could restore it.
                if (model.explicitMarks[s].count(m) && !model.removalKeepsClosure(s, m)) continue;
                trStreamDelExplicitMark(streams[s].get(), marks[m].get());
                model.delExplicit(s, m);
                what = "unmark " + std::to_string(s) + " of " + std::to_string(m);
            } else {
                // The old stream ends before its successor is created, so the successor starts
                // without marks or links.
                streams[s].reset();
                model.endStream(s);
                streams[s] = stream("S" + std::to_string(s));
                model.live.insert(s);
                what = "restart " + std::to_string(s);
            }

            // Starts and ends alternate; links are sent between marked streams only.
            for (const std::string &line : marked.lines()) {
                std::istringstream words(line);
                std::string kind;
                PB_INT i = -1, dest = -1;
                std::string srcAnn;
                words >> kind >> i;
                if (kind == "streamStart" || kind == "streamEnd") {
                    // A start needs the stream closed and an end needs it open. An index not seen
                    // before reads as false, that is, closed.
                    ASSERT_NE(open[i], kind == "streamStart")
                        << "seed " << seed << " step " << step << " " << what << ": " << line;
                    open[i] = kind == "streamStart";
                } else if (kind == "setLink") {
                    // The source annotation is read just to get past it; the recorder writes "-"
                    // for none, so the destination is still the next word.
                    words >> srcAnn >> dest;
                    ASSERT_TRUE(open[i] && open[dest]) << "seed " << seed << " step " << step << " " << what << ": " << line;
                } else if (kind == "setProperty" || kind == "delProperty" || kind == "message" || kind == "message!" ||
                           kind == "delLink") {
                    ASSERT_TRUE(open[i]) << "seed " << seed << " step " << step << " " << what << ": " << line;
                }
            }
            // Clearing leaves the next step with its own lines, while open carries the state
            // across steps.
            marked.clear();
            for (int k = 0; k < kStreams; k++) {
                for (int mk = 0; mk < kMarks; mk++) {
                    ASSERT_EQ(hasExplicit(streams[k], marks[mk]), model.holds(k, 0, mk))
                        << "seed " << seed << " step " << step << " " << what << ": stream " << k << " mark " << mk;
                    ASSERT_EQ(hasRelayed(streams[k], marks[mk]), model.holds(k, 1, mk))
                        << "seed " << seed << " step " << step << " " << what << ": stream " << k << " mark " << mk;
                }
                // Ties the recorded starts and ends to the model: a stream is open for the backend
                // exactly while it holds some mark at either level.
                ASSERT_EQ(open[tr___StreamIndex(streams[k].get())], model.marked(k))
                    << "seed " << seed << " step " << step << " " << what << ": stream " << k;
            }
        }
        // Withdraws the marks that were set directly; the relayed copies go with the last holder
        // of each. The backend and streams of this round are still alive here.
        for (int s = 0; s < kStreams; s++)
            for (int m : std::set<int>(model.explicitMarks[s])) trStreamDelExplicitMark(streams[s].get(), marks[m].get());
    }
}

}  // namespace

}  // namespace tr_mark_test
