/* The trace system against recording backends: routing of every event by start flags, the replay on
   registration, property de-duplication, accept flags, replacement of a predecessor, time sync. */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_mark.h"
#include "tr/tr_property_value.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"
#include "tr/tr_test_support.h"

namespace tr_system_test {

namespace {

using trtest::RecordingBackend;
using trtest::str;
using trtest::SystemStream;
using Lines = std::vector<std::string>;

std::string num(PB_INT v) { return std::to_string(v); }

void setInt(PB_INT idx, const char *name, PB_INT value)
{
    tr___SystemStreamSetProperty(idx, str(name).get(), pb::adopt(trPropertyValueCreateInt(value)).get());
}

void message(PB_INT idx, const char *text, bool highVolume = false)
{
    tr___SystemStreamMessage(idx, highVolume, nullptr, str(text).get());
}

/* Spins until the monotonic clock has moved on, so that the next event gets a later timestamp. */
void nextMillisecond()
{
    PB_INT now = pbTimestamp();
    while (pbTimestamp() == now) {
    }
}

/* Every event once, on an unmarked stream U and on marked streams M and N, to backends with start
   flags 0 to 3: each row says which backends receive it. */
TEST(TrSystemRouting, EveryEventByStartFlags)
{
    std::vector<std::unique_ptr<RecordingBackend>> backends;
    for (PB_INT flags = 0; flags < 4; flags++) backends.push_back(std::make_unique<RecordingBackend>(flags));
    auto mark = pb::adopt(trMarkCreate());
    auto u = std::make_unique<SystemStream>("U");
    auto m = std::make_unique<SystemStream>("M");
    auto n = std::make_unique<SystemStream>("N");
    for (auto &b : backends) b->clear();
    tr___SystemStreamSetExplicitMark(m->idx(), mark.get());
    tr___SystemStreamSetExplicitMark(n->idx(), mark.get());
    const std::string U = num(u->idx()), M = num(m->idx()), N = num(n->idx());

    enum Route { ALL, MARKED_STREAM, ALL_HV, MARKED_STREAM_HV, MARKED_ONLY };
    struct Row {
        std::function<void()> action;
        std::string line;
        Route route;
    };
    const std::vector<Row> rows = {
        {[] {}, "streamStart " + M + " M", MARKED_ONLY},  // sent when M became marked
        {[] {}, "streamStart " + N + " N", MARKED_ONLY},
        {[&] { setInt(u->idx(), "p", 1); }, "setProperty " + U + " p=1", ALL},
        {[&] { setInt(m->idx(), "p", 1); }, "setProperty " + M + " p=1", MARKED_STREAM},
        {[&] { tr___SystemStreamDelProperty(u->idx(), str("p").get()); }, "delProperty " + U + " p", ALL},
        {[&] { tr___SystemStreamDelProperty(m->idx(), str("p").get()); }, "delProperty " + M + " p", MARKED_STREAM},
        {[&] { message(u->idx(), "text"); }, "message " + U + " text", ALL},
        {[&] { message(m->idx(), "text"); }, "message " + M + " text", MARKED_STREAM},
        {[&] { message(u->idx(), "bulk", true); }, "message! " + U + " bulk", ALL_HV},
        {[&] { message(m->idx(), "bulk", true); }, "message! " + M + " bulk", MARKED_STREAM_HV},
        {[&] { tr___SystemStreamSetLink(u->idx(), str("a").get(), m->idx(), str("b").get(), 1); },
         "setLink " + U + " a " + M + " b 1", ALL},
        {[&] { tr___SystemStreamSetLink(m->idx(), str("c").get(), n->idx(), str("d").get(), 1); },
         "setLink " + M + " c " + N + " d 1", MARKED_STREAM},
        {[&] { tr___SystemStreamDelLink(u->idx(), str("a").get()); }, "delLink " + U + " a", ALL},
        {[] {}, "delLink " + M + " b", ALL},
        {[&] { tr___SystemStreamDelLink(m->idx(), str("c").get()); }, "delLink " + M + " c", MARKED_STREAM},
        {[] {}, "delLink " + N + " d", MARKED_STREAM},
        {[&] { u.reset(); }, "streamEnd " + U, ALL},
        {[&] { n.reset(); }, "streamEnd " + N, MARKED_STREAM},
    };
    for (const Row &row : rows) row.action();

    for (PB_INT flags = 0; flags < 4; flags++) {
        bool markedOnly = flags & 1, highVolume = !(flags & 2);
        Lines expected;
        for (const Row &row : rows) {
            bool to = false;
            switch (row.route) {
            case ALL: to = !markedOnly; break;
            case MARKED_STREAM: to = true; break;
            case ALL_HV: to = !markedOnly && highVolume; break;
            case MARKED_STREAM_HV: to = highVolume; break;
            case MARKED_ONLY: to = markedOnly; break;
            }
            if (to) expected.push_back(row.line);
        }
        EXPECT_EQ(backends[flags]->lines(), expected) << "start flags " << flags;
    }
    m.reset();
}

// A backend registered while three streams live: start, time sync, the starts in start order with
// their own timestamps, properties and links by the timestamps they were made with, then "trLive".
TEST(TrSystemRegistration, ReplaysLiveStateInOrder)
{
    RecordingBackend early;  // its live log has the original timestamps
    SystemStream a("A");
    nextMillisecond();
    SystemStream b("B"), c("C");
    nextMillisecond();
    setInt(c.idx(), "third", 3);
    nextMillisecond();
    tr___SystemStreamSetLink(a.idx(), nullptr, b.idx(), str("up").get(), 2);
    nextMillisecond();
    setInt(a.idx(), "first", 1);
    nextMillisecond();
    tr___SystemStreamSetLink(b.idx(), str("x").get(), c.idx(), nullptr, 4);
    // Likely in one millisecond: on a tie the property comes first.
    tr___SystemStreamSetLink(c.idx(), nullptr, a.idx(), nullptr, 1);
    setInt(b.idx(), "second", 2);

    nextMillisecond();
    RecordingBackend late;
    const std::string A = num(a.idx()), B = num(b.idx()), C = num(c.idx());
    std::vector<RecordingBackend::Event> events = late.events();
    ASSERT_EQ(events.size(), 12u);
    EXPECT_EQ(events[0].line, "start");
    EXPECT_EQ(events[1].line.rfind("timeSync ", 0), 0u);
    EXPECT_EQ(Lines({events[2].line, events[3].line, events[4].line}),
              Lines({"streamStart " + A + " A", "streamStart " + B + " B", "streamStart " + C + " C"}));
    EXPECT_LT(events[2].timestamp, events[3].timestamp);
    EXPECT_LE(events[3].timestamp, events[4].timestamp);
    EXPECT_EQ(events[11].line, "tool qjwo trLive");

    Lines replay;
    for (size_t i = 5; i < 11; i++) replay.push_back(events[i].line);
    Lines apart(replay.begin(), replay.begin() + 3);
    EXPECT_EQ(apart, Lines({"setProperty " + C + " third=3", "setLink " + A + " - " + B + " up 2",
                             "setProperty " + A + " first=1"}));
    Lines rest(replay.begin() + 3, replay.end());
    // The remaining three were made within at most a few milliseconds: check the merge rule on their
    // recorded timestamps instead of one fixed order.
    for (size_t i = 5; i + 1 < 11; i++) {
        EXPECT_LE(events[i].timestamp, events[i + 1].timestamp);
        if (events[i].timestamp == events[i + 1].timestamp && events[i].line.rfind("setLink", 0) == 0) {
            EXPECT_EQ(events[i + 1].line.rfind("setLink", 0), 0u) << "a property after a link of the same timestamp";
        }
    }
    Lines expectedRest = {"setLink " + B + " x " + C + " - 4", "setLink " + C + " - " + A + " - 1",
                          "setProperty " + B + " second=2"};
    std::sort(rest.begin(), rest.end());
    std::sort(expectedRest.begin(), expectedRest.end());
    EXPECT_EQ(rest, expectedRest);

    // Every replayed record keeps the timestamp it was made with.
    std::vector<RecordingBackend::Event> live = early.events();
    for (size_t i = 5; i < 11; i++) {
        auto it = std::find_if(live.begin(), live.end(), [&](auto &e) { return e.line == events[i].line; });
        ASSERT_NE(it, live.end()) << events[i].line;
        EXPECT_EQ(it->timestamp, events[i].timestamp) << events[i].line;
    }
}

/* Properties set, replaced, set again unchanged and deleted while no backend is registered reach a
   later backend as the stream holds them, each with the timestamp of its last change, in timestamp
   order; a second backend is given the same records. */
TEST(TrSystemRegistration, ReplaysPropertiesSetWithoutABackend)
{
    ASSERT_FALSE(trSystemAcceptsMessages());
    SystemStream s("S");
    const std::string S = num(s.idx());
    struct Change {
        const char *name;
        PB_INT value;
        bool del;
    } changes[] = {{"b", 1, false}, {"a", 2, false}, {"gone", 3, false},
                   {"b", 4, false}, {"gone", 0, true}, {"b", 4, false}};
    std::map<std::string, PB_INT> held;
    std::map<std::string, std::pair<PB_INT, PB_INT>> made;  // the moments around each held value's change
    for (const Change &c : changes) {
        nextMillisecond();
        const PB_INT before = pbTimestamp();
        if (c.del) tr___SystemStreamDelProperty(s.idx(), str(c.name).get());
        else setInt(s.idx(), c.name, c.value);
        const PB_INT after = pbTimestamp();
        if (c.del) {
            held.erase(c.name);
        } else if (!held.count(c.name) || held[c.name] != c.value) {
            held[c.name] = c.value;
            made[c.name] = {before, after};
        }
    }
    auto replayed = [&](const RecordingBackend &backend) {
        std::vector<RecordingBackend::Event> props;
        for (const auto &e : backend.events())
            if (e.line.rfind("setProperty " + S + " ", 0) == 0) props.push_back(e);
        return props;
    };
    RecordingBackend late;
    const auto first = replayed(late);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].line, "setProperty " + S + " a=2");
    EXPECT_EQ(first[1].line, "setProperty " + S + " b=4");
    const char *names[] = {"a", "b"};
    for (size_t i = 0; i < 2; i++) {
        EXPECT_GE(first[i].timestamp, made[names[i]].first) << names[i];
        EXPECT_LE(first[i].timestamp, made[names[i]].second) << names[i];
    }
    RecordingBackend later;
    const auto second = replayed(later);
    ASSERT_EQ(second.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(second[i].line, first[i].line);
        EXPECT_EQ(second[i].timestamp, first[i].timestamp);
    }
}

// A property set to its current value sends nothing and keeps its timestamp; a new value is sent.
TEST(TrSystemProperties, EqualValuesAreDropped)
{
    SystemStream s("S");
    RecordingBackend backend;
    backend.clear();
    const std::string S = num(s.idx());
    setInt(s.idx(), "count", 1);
    setInt(s.idx(), "count", 1);
    tr___SystemStreamSetProperty(s.idx(), str("count").get(), pb::adopt(trPropertyValueCreateString(str("1").get())).get());
    setInt(s.idx(), "count", 2);
    setInt(s.idx(), "count", 1);
    tr___SystemStreamDelProperty(s.idx(), str("missing").get());
    tr___SystemStreamDelProperty(s.idx(), str("count").get());
    tr___SystemStreamDelProperty(s.idx(), str("count").get());
    EXPECT_EQ(backend.take(), Lines({"setProperty " + S + " count=1", "setProperty " + S + " count=\"1\"",
                                     "setProperty " + S + " count=2", "setProperty " + S + " count=1",
                                     "delProperty " + S + " count"}));

    setInt(s.idx(), "kept", 7);
    PB_INT made = backend.events().back().timestamp;
    nextMillisecond();
    setInt(s.idx(), "kept", 7);
    RecordingBackend late;
    auto events = late.events();
    auto it = std::find_if(events.begin(), events.end(), [&](auto &e) { return e.line == "setProperty " + S + " kept=7"; });
    ASSERT_NE(it, events.end());
    EXPECT_EQ(it->timestamp, made);
}

TEST(TrSystemBackends, AcceptFlagsFollowTheSets)
{
    struct Row {
        std::vector<PB_INT> flags;  // backends registered
        bool accepts, acceptsHighVolume;
    };
    const Row rows[] = {
        {{}, false, false},   {{0}, true, true},     {{1}, true, true},       {{2}, true, false},
        {{3}, true, false},   {{2, 3}, true, false}, {{2, 1}, true, true},    {{3, 0}, true, true},
    };
    for (const Row &row : rows) {
        std::vector<std::unique_ptr<RecordingBackend>> backends;
        for (PB_INT f : row.flags) backends.push_back(std::make_unique<RecordingBackend>(f));
        EXPECT_EQ(trSystemAcceptsMessages(), row.accepts) << ::testing::PrintToString(row.flags);
        EXPECT_EQ(trSystemAcceptsHighVolumeMessages(), row.acceptsHighVolume) << ::testing::PrintToString(row.flags);
        backends.clear();
        EXPECT_FALSE(trSystemAcceptsMessages());
        EXPECT_FALSE(trSystemAcceptsHighVolumeMessages());
    }
    // A start result beyond the two flags counts only by its two low bits.
    SystemStream s("S");
    RecordingBackend four(4), eight(8), seven(7);
    four.clear(), eight.clear(), seven.clear();
    message(s.idx(), "bulk", true);
    EXPECT_EQ(four.lines(), Lines({"message! " + num(s.idx()) + " bulk"}));
    EXPECT_EQ(eight.lines(), four.lines());
    EXPECT_EQ(seven.lines(), Lines());
}

// After the last backend went, messages reach no one, also not a backend registered later.
TEST(TrSystemBackends, MessagesWithoutBackendAreLost)
{
    SystemStream s("S");
    auto only = std::make_unique<RecordingBackend>();
    only.reset();
    message(s.idx(), "lost");
    RecordingBackend later;
    EXPECT_EQ(later.lines(), Lines({"start", "timeSync " + later.lines()[1].substr(9), "streamStart " + num(s.idx()) + " S",
                                    "tool qjwo trLive"}));
}

// The successor registers and the predecessor ends in one creation call, in that order; nothing is
// lost or doubled between them, and releasing the predecessor's handle later calls nothing.
TEST(TrSystemBackends, ReplacementInOneStep)
{
    trtest::Journal journal;
    SystemStream s("S");
    const std::string S = num(s.idx());
    auto old = std::make_unique<RecordingBackend>(0, nullptr, &journal, "old");
    message(s.idx(), "before");
    auto successor = std::make_unique<RecordingBackend>(0, old.get(), &journal, "new");
    message(s.idx(), "after");
    old.reset();
    successor.reset();
    Lines lines = journal.lines();
    Lines tail(lines.begin() + 4, lines.end());
    EXPECT_EQ(tail, Lines({"old: message " + S + " before", "new: start", lines[6], "new: streamStart " + S + " S",
                           "new: tool qjwo trLive", "old: end", "new: message " + S + " after", "new: end"}));
    EXPECT_EQ(lines[6].rfind("new: timeSync", 0), 0u);
}

// Time synchronisation goes to every backend; a backend registered later gets the last one sent.
TEST(TrSystemTimeSync, SentToAllAndReplayed)
{
    RecordingBackend all(0), marked(1), quiet(3);
    all.clear(), marked.clear(), quiet.clear();
    PB_INT timestamp = pbTimestamp();
    auto now = pb::adopt(pbTimeNow());
    tr___SystemTimeSync(timestamp, now.get(), -3600);
    for (RecordingBackend *b : {&all, &marked, &quiet}) {
        auto events = b->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].line, "timeSync -3600");
        EXPECT_EQ(events[0].timestamp, timestamp);
        EXPECT_EQ(events[0].time, pbtest::utf8(pb::adopt(pbTimeToString(now.get())).get()));
    }
    RecordingBackend late;
    auto events = late.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].line, "timeSync -3600");
    EXPECT_EQ(events[1].timestamp, timestamp);
    // Put back a synchronisation with the local offset for the tests that follow.
    auto again = pb::adopt(pbTimeNow());
    tr___SystemTimeSync(pbTimestamp(), again.get(), 0);
}

// In a fresh process: no backend has registered, so waiting returns false once the abort signal is
// asserted; after one has registered (even if it went again) waiting returns true at once.
TEST(TrSystemDeathTest, WaitForBackend)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_EXIT(
        {
            auto abort = pb::adopt(pbSignalCreate());
            pbSignalAssert(abort.get());
            bool before = tr___SystemWaitForBackend(abort.get());
            { RecordingBackend once; }
            bool after = tr___SystemWaitForBackend(nullptr);
            exit(!before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The module's shutdown is a leak check: a stream or a backend still alive when it unloads aborts.
TEST(TrSystemDeathTest, ShutdownWithAStreamOrBackendAliveAborts)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_DEATH(
        {
            SystemStream leaked("LEAKED");
            pbRuntimeUnloadAllModules();
        },
        pbtest::abortReport("source/tr/tr_system", "!tr___SystemStreamsUsedFirst"));
    EXPECT_DEATH(
        {
            RecordingBackend leaked;
            pbRuntimeUnloadAllModules();
        },
        pbtest::abortReport("source/tr/tr_system", "!pbDictLength( tr___SystemBackendsDict )"));
}

TEST(TrSystemDeathTest, RegisteringTwiceAborts)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_DEATH(
        {
            RecordingBackend b;
            tr___SystemBackendRegisterUnregister(b.handle()->imp, nullptr);
        },
        pbtest::abortReport("source/tr/tr_system", "!pbDictHasObjKey( tr___SystemBackendsDict, tr___BackendImpObj( imp ) )"));
}

}  // namespace

}  // namespace tr_system_test
