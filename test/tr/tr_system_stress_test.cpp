/* Eight threads at once: six make trace events (streams start and end, properties, messages, links)
   while two register, replace and release backends. Afterwards each backend's log must be one
   consistent order: its registration (start, time synchronisation, the replay of the streams then
   alive, "qjwo"/"trLive") before any live event, nothing for a stream before its start or after its
   end, no repeated or unknown property, live timestamps never going back, end last. */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/tr_backend.h"
#include "tr/tr_property_value.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"

namespace tr_system_stress_test {

namespace {

enum class Kind { Start, End, TimeSync, StreamStart, StreamEnd, SetProperty, DelProperty, Message, SetLink, DelLink, Tool };

/* One call a backend received, read back from the recorder's line; the fields a kind does not use
   stay at their defaults. */
struct Event {
    Kind kind = Kind::Tool;
    PB_INT ts = -1, idx = -1, dest = -1;
    bool highVolume = false;
    std::string name, value;
};

struct Log {
    PB_INT flags = 0;
    std::vector<Event> events;
};

Event parse(const trtest::RecordingBackend::Event &recorded)
{
    std::istringstream in(recorded.line);
    std::string word;
    in >> word;
    Event e;
    e.ts = recorded.timestamp;
    if (word == "start") e.kind = Kind::Start;
    else if (word == "end") e.kind = Kind::End;
    else if (word == "timeSync") e.kind = Kind::TimeSync;
    else if (word == "streamStart") e.kind = Kind::StreamStart, in >> e.idx;
    else if (word == "streamEnd") e.kind = Kind::StreamEnd, in >> e.idx;
    else if (word == "setProperty" || word == "delProperty") {
        e.kind = word == "setProperty" ? Kind::SetProperty : Kind::DelProperty;
        std::string assignment;
        in >> e.idx >> assignment;
        size_t eq = assignment.find('=');
        e.name = assignment.substr(0, eq);
        if (eq != std::string::npos) e.value = assignment.substr(eq + 1);
    } else if (word == "message" || word == "message!") {
        e.kind = Kind::Message, e.highVolume = word == "message!";
        in >> e.idx;
    } else if (word == "setLink") {
        std::string srcAnnotation;
        e.kind = Kind::SetLink;
        in >> e.idx >> srcAnnotation >> e.dest;
    } else if (word == "delLink") e.kind = Kind::DelLink, in >> e.idx;
    else e.name = recorded.line.substr(word.size() + 1);  // tool: "<identifier> <function>"
    return e;
}

/* Checks one backend's log; returns the first inconsistency, or "" when there is none. */
std::string checkLog(const Log &log)
{
    const auto &ev = log.events;
    const bool marked = log.flags & TR_BACKEND_FLAG_MARKED;
    const bool noHighVolume = log.flags & TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES;
    size_t i = 0;
    auto at = [&](const std::string &what) { return what + " at event " + std::to_string(i); };
    if (ev.size() < 4 || ev[0].kind != Kind::Start || ev[1].kind != Kind::TimeSync) return "no start and time sync";
    if (ev.back().kind != Kind::End) return "does not end with end";

    // Registration: stream starts, then the replayed records in timestamp order, then "trLive".
    std::set<PB_INT> live;
    std::map<std::pair<PB_INT, std::string>, std::string> props;
    for (i = 2; i < ev.size() && ev[i].kind == Kind::StreamStart; ++i)
        if (!live.insert(ev[i].idx).second) return at("stream started twice in the replay");
    PB_INT replayTs = -1;
    Kind replayKind = Kind::SetProperty;
    for (; i < ev.size() && (ev[i].kind == Kind::SetProperty || ev[i].kind == Kind::SetLink); ++i) {
        const Event &e = ev[i];
        if (e.ts < replayTs || (e.ts == replayTs && replayKind == Kind::SetLink && e.kind == Kind::SetProperty))
            return at("replay out of timestamp order");
        replayTs = e.ts;
        replayKind = e.kind;
        if (!live.count(e.idx) || (e.kind == Kind::SetLink && !live.count(e.dest)))
            return at("replayed record of a stream not started");
        if (e.kind == Kind::SetProperty && !props.emplace(std::make_pair(e.idx, e.name), e.value).second)
            return at("property replayed twice");
    }
    if (i >= ev.size() || ev[i].kind != Kind::Tool || ev[i].name != "qjwo trLive") return at("no trLive after the replay");
    if (marked && (!live.empty() || !props.empty())) return "marked-only backend saw unmarked streams";

    // Live events.
    PB_INT lastTs = -1;
    for (++i; i + 1 < ev.size(); ++i) {
        const Event &e = ev[i];
        if (e.kind == Kind::TimeSync) continue;  // its timestamp comes from elsewhere
        if (e.kind == Kind::Start || e.kind == Kind::End || e.kind == Kind::Tool) return at("protocol call among live events");
        if (e.ts < lastTs) return at("live timestamps going back");
        lastTs = e.ts;
        if (marked) return at("marked-only backend received a stream event");
        switch (e.kind) {
        case Kind::StreamStart:
            if (!live.insert(e.idx).second) return at("start of a live stream");
            break;
        case Kind::StreamEnd:
            if (!live.erase(e.idx)) return at("end of a stream not started");
            std::erase_if(props, [&](const auto &p) { return p.first.first == e.idx; });
            break;
        case Kind::SetProperty: {
            if (!live.count(e.idx)) return at("property of a stream not started");
            auto [it, fresh] = props.emplace(std::make_pair(e.idx, e.name), e.value);
            if (!fresh && it->second == e.value) return at("property set again to its value");
            it->second = e.value;
            break;
        }
        case Kind::DelProperty:
            if (!props.erase({e.idx, e.name})) return at("deletion of an unknown property");
            break;
        case Kind::Message:
            if (!live.count(e.idx)) return at("message of a stream not started");
            if (e.highVolume && noHighVolume) return at("high-volume message to a backend that ignores them");
            break;
        case Kind::SetLink:
            if (!live.count(e.idx) || !live.count(e.dest)) return at("link of a stream not started");
            break;
        default:
            return at("unexpected call");
        }
    }
    return "";
}

pb::Ref<pbString> str(const std::string &s) { return pb::adopt(pbStringCreateFromCstr(s.c_str(), -1)); }

std::atomic<long> streamsStarted{0};

/* One event thread: a few streams of its own, changed at random, ended and started again. */
void makeEvents(unsigned seed, int rounds)
{
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const char *names[] = {"pA", "pB", "pC"};
    std::vector<PB_INT> mine;
    for (int r = 0; r < rounds; ++r) {
        int op = pick(10);
        if (mine.size() < 2 || (op == 0 && mine.size() < 4)) {
            auto ident = pb::adopt(pbIdentifierCreate());
            mine.push_back(tr___SystemStreamStart(ident.get(), str("t" + std::to_string(seed)).get()));
            streamsStarted++;
        } else if (op == 1) {
            size_t k = (size_t)pick((int)mine.size());
            tr___SystemStreamEnd(mine[k]);
            mine.erase(mine.begin() + (long)k);
        } else if (op < 5) {
            auto value = pb::adopt(trPropertyValueCreateInt(pick(3)));
            tr___SystemStreamSetProperty(mine[(size_t)pick((int)mine.size())], str(names[pick(3)]).get(), value.get());
        } else if (op == 5) {
            tr___SystemStreamDelProperty(mine[(size_t)pick((int)mine.size())], str(names[pick(3)]).get());
        } else if (op < 9) {
            tr___SystemStreamMessage(mine[(size_t)pick((int)mine.size())], pick(2), nullptr, str("m").get());
        } else {
            const PB_INT flags[] = {1, 2, 4};
            tr___SystemStreamSetLink(mine[0], nullptr, mine[1], nullptr, flags[pick(3)]);
        }
    }
    for (PB_INT idx : mine) tr___SystemStreamEnd(idx);
}

struct Backend {
    PB_INT flags = 0;
    std::unique_ptr<trtest::RecordingBackend> recorder;
};

/* One backend thread, for as long as the events go on: creates backends, in place of its previous
   one or beside it (at most three of its own registered at once), and releases them. */
void churnBackends(unsigned seed, const std::atomic<bool> *eventsDone, std::vector<std::unique_ptr<Backend>> *made)
{
    std::mt19937 rng(seed);
    std::deque<Backend *> held;  // registered, oldest first
    for (int r = 0; r < 20 || !eventsDone->load(); ++r) {
        int action = std::uniform_int_distribution<int>(0, 2)(rng);
        if (action == 0 && !held.empty()) {
            held.back()->recorder->release();
            held.pop_back();
            continue;
        }
        bool replace = action == 1 && !held.empty();
        auto b = std::make_unique<Backend>();
        b->flags = std::uniform_int_distribution<int>(0, 3)(rng);
        b->recorder = std::make_unique<trtest::RecordingBackend>(b->flags, replace ? held.back()->recorder.get() : nullptr);
        if (replace) {
            held.back()->recorder->release();  // already unregistered: its release calls nothing
            held.pop_back();
        }
        held.push_back(b.get());
        if (held.size() > 3) {
            held.front()->recorder->release();
            held.pop_front();
        }
        made->push_back(std::move(b));
        std::this_thread::yield();
    }
    for (Backend *b : held) b->recorder->release();
}

TEST(TrSystemStressTest, EightThreadsGiveEveryBackendOneConsistentOrder)
{
    constexpr int kEventThreads = 6, kBackendThreads = 2;
    std::vector<std::vector<std::unique_ptr<Backend>>> made(kBackendThreads);
    std::atomic<bool> eventsDone{false};
    std::vector<std::thread> events, backends;
    // One backend registered throughout sees every stream, however the churned ones were scheduled.
    streamsStarted = 0;
    Backend steady;
    steady.recorder = std::make_unique<trtest::RecordingBackend>(0);
    for (int t = 0; t < kEventThreads; ++t) events.emplace_back(makeEvents, 100 + t, 3000);
    for (int t = 0; t < kBackendThreads; ++t) backends.emplace_back(churnBackends, 200 + t, &eventsDone, &made[t]);
    for (auto &t : events) t.join();
    eventsDone = true;
    for (auto &t : backends) t.join();

    steady.recorder->release();

    auto check = [](const Backend &b) {
        Log log{b.flags, {}};
        for (const auto &recorded : b.recorder->events()) log.events.push_back(parse(recorded));
        std::string fault = checkLog(log);
        EXPECT_EQ(fault, "") << "backend with flags " << log.flags << ", " << log.events.size() << " events";
        return log;
    };
    for (auto &list : made)
        for (auto &b : list) check(*b);
    Log all = check(steady);
    long starts = 0, ends = 0;
    bool live = false;  // streams of other tests, replayed at registration, are not counted
    for (const Event &e : all.events) {
        live = live || e.kind == Kind::Tool;
        starts += live && e.kind == Kind::StreamStart;
        ends += e.kind == Kind::StreamEnd;
    }
    EXPECT_GT(streamsStarted.load(), 0);
    EXPECT_EQ(starts, streamsStarted.load());
    EXPECT_EQ(ends, streamsStarted.load());
    EXPECT_FALSE(trSystemAcceptsMessages());
}

}  // namespace

}  // namespace tr_system_stress_test
