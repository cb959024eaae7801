/* The trace system against a model: random stream starts and ends, property sets and deletes,
   messages, links or explicit marks, time synchronisations, backend registrations (with and without a
   predecessor) and releases. The model holds the routing table and the replay rules; every backend's log must
   equal what the model predicts for it, line by line, timestamps included.

   Each operation runs as if inside a process run started at a chosen moment (the runtime freezes
   pbTimestamp for a run), one millisecond after the previous one, so every event has its own
   timestamp and the replay order is fully determined. */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/exec/pb_exec_encapsulate.h"
#include "pb/exec/pb_exec_encapsulate_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"
#include "tr/tr_backend.h"
#include "tr/tr_mark.h"
#include "tr/tr_property_value.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"
#include "tr/tr_time_sync.h"
#include "tr/tr_time_sync_private.h"

namespace tr_system_model_test {

namespace {

using Lines = std::vector<std::string>;

std::string num(PB_INT v) { return std::to_string(v); }
std::string timeText(pbTime *tm) { return pbtest::utf8(pb::adopt(pbTimeToString(tm)).get()); }

/* A value as the recorder writes it (the values used here: bools, integers, strings). */
std::string valueText(trPropertyValue *value)
{
    if (trPropertyValueHasBool(value)) return trPropertyValueBool(value) ? "true" : "false";
    if (trPropertyValueHasInt(value)) return num(trPropertyValueInt(value));
    return "\"" + pbtest::utf8(pb::adopt(trPropertyValueString(value)).get()) + "\"";
}

/* A recorded call as the model writes it: timestamp (-1 for calls without one), line, and the time of
   a synchronisation. */
std::string show(const trtest::RecordingBackend::Event &e)
{
    return num(e.timestamp) + " " + e.line + (e.time.empty() ? "" : " " + e.time);
}

/* The model of one backend: what it should have received so far. */
struct ModelBackend {
    std::unique_ptr<trtest::RecordingBackend> recorder;
    Lines expected;
    PB_INT flags = 0;
    bool registered = false;
    bool marked() const { return flags & TR_BACKEND_FLAG_MARKED; }
    bool highVolume() const { return !(flags & TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES); }
    Lines actual() const
    {
        Lines out;
        for (const auto &e : recorder->events()) out.push_back(show(e));
        return out;
    }
};

struct ModelProperty {
    PB_INT ts;
    std::string value; /* as the recorder writes it; distinct for the values used here */
};

struct ModelStream {
    PB_INT idx, startTs;
    std::string title;
    pb::Ref<pbIdentifier> ident;
    std::map<std::string, ModelProperty> props;
    std::set<int> marks;  // held explicitly; without links nothing is relayed
    bool marked() const { return !marks.empty(); }
};

struct ModelLink {
    PB_INT ts, src, dest, flags;
};

class TrSystemModelTest : public ::testing::Test {
protected:
    void SetUp() override { now_ = pb___Timestamp() + 1000; }
    /* The time synchronisation sends one from the real clocks again, so later registrations see
       what it sent last. */
    void TearDown() override
    {
        pb___exec_block.cachedTimestamp = 0;
        tr___TimeSyncDbgSetClocks(nullptr, nullptr, nullptr);
    }

    /* The next operation's moment. */
    void tick() { pb___exec_block.cachedTimestamp = ++now_; }

    std::vector<ModelBackend *> registered(bool marked)
    {
        std::vector<ModelBackend *> out;
        for (ModelBackend *b : order_)
            if (b->marked() == marked) out.push_back(b);
        return out;
    }
    void toAllStreams(const std::string &line, bool highVolume = false)
    {
        for (ModelBackend *b : registered(false))
            if (!highVolume || b->highVolume()) b->expected.push_back(line);
    }
    /* An event of stream s: the all-streams sets, and the marked sets while s is marked. */
    void toStream(const ModelStream &s, const std::string &line, bool highVolume = false)
    {
        for (ModelBackend *b : order_)
            if ((!b->marked() || s.marked()) && (!highVolume || b->highVolume())) b->expected.push_back(line);
    }
    /* A stream's properties as their records replay them, by the timestamps they were made with. */
    static void addProperties(const ModelStream &s, std::vector<std::pair<PB_INT, std::string>> *replay)
    {
        for (auto &[name, p] : s.props)
            replay->push_back({p.ts, num(p.ts) + " setProperty " + num(s.idx) + " " + name + "=" + p.value});
    }
    ModelStream *stream(PB_INT idx)
    {
        for (auto &s : live_)
            if (s.idx == idx) return &s;
        return nullptr;
    }

    void startStream()
    {
        tick();
        std::string title = "s" + num(++titles_);
        auto ident = pb::adopt(pbIdentifierCreate());
        auto t = pb::adopt(pbStringCreateFromCstr(title.c_str(), -1));
        PB_INT idx = tr___SystemStreamStart(ident.get(), t.get());
        ASSERT_EQ(stream(idx), nullptr) << "index of a live stream given again";
        if (!freed_.empty()) {
            EXPECT_EQ(idx, freed_.back()) << "the slot freed last is taken first";
            freed_.pop_back();
        }
        live_.push_back({idx, now_, title, ident, {}, {}});
        toAllStreams(num(now_) + " streamStart " + num(idx) + " " + title);
    }

    void endStream(size_t which)
    {
        tick();
        PB_INT idx = live_[which].idx;
        tr___SystemStreamEnd(idx);
        toStream(live_[which], num(now_) + " streamEnd " + num(idx));
        live_.erase(live_.begin() + (long)which);
        std::erase_if(links_, [&](const ModelLink &l) { return l.src == idx || l.dest == idx; });
        freed_.push_back(idx);
    }

    void setProperty(ModelStream &s, const std::string &name, trPropertyValue *value)
    {
        tick();
        auto n = pb::adopt(pbStringCreateFromCstr(name.c_str(), -1));
        tr___SystemStreamSetProperty(s.idx, n.get(), value);
        std::string text = valueText(value);
        auto it = s.props.find(name);
        if (it != s.props.end() && it->second.value == text) return;  // equal value: dropped
        s.props[name] = {now_, text};
        toStream(s, num(now_) + " setProperty " + num(s.idx) + " " + name + "=" + text);
    }

    void delProperty(ModelStream &s, const std::string &name)
    {
        tick();
        auto n = pb::adopt(pbStringCreateFromCstr(name.c_str(), -1));
        tr___SystemStreamDelProperty(s.idx, n.get());
        if (!s.props.erase(name)) return;
        toStream(s, num(now_) + " delProperty " + num(s.idx) + " " + name);
    }

    void message(ModelStream &s, bool highVolume, bool withPayload)
    {
        tick();
        std::string msg = "m" + num(now_);
        auto t = pb::adopt(pbStringCreateFromCstr(msg.c_str(), -1));
        auto payload = withPayload ? pb::adopt(pbBufferCreateFromBytesCopy("\x01\x02", 2)) : pb::Ref<pbBuffer>();
        tr___SystemStreamMessage(s.idx, highVolume, payload.get(), t.get());
        toStream(s, num(now_) + (highVolume ? " message! " : " message ") + num(s.idx) + " " + msg +
                        (withPayload ? " +2" : ""),
                 highVolume);
    }

    void link(PB_INT src, PB_INT dest, PB_INT flags)
    {
        tick();
        tr___SystemStreamSetLink(src, nullptr, dest, nullptr, flags);
        links_.push_back({now_, src, dest, flags});
        toAllStreams(num(now_) + " setLink " + num(src) + " - " + num(dest) + " - " + num(flags));
    }

    /* A newly marked stream starts for the marked-only backends, which then get its properties. */
    void setMark(ModelStream &s, int m)
    {
        tick();
        tr___SystemStreamSetExplicitMark(s.idx, marks_[(size_t)m].get());
        bool newly = !s.marked();
        s.marks.insert(m);
        if (!newly) return;
        std::vector<std::pair<PB_INT, std::string>> replay;
        addProperties(s, &replay);
        std::sort(replay.begin(), replay.end());
        for (ModelBackend *b : registered(true)) {
            b->expected.push_back(num(s.startTs) + " streamStart " + num(s.idx) + " " + s.title);
            for (auto &r : replay) b->expected.push_back(r.second);
        }
    }

    /* Removing a mark the stream does not hold does nothing; its last mark ends it for them. */
    void delMark(ModelStream &s, int m)
    {
        tick();
        tr___SystemStreamDelExplicitMark(s.idx, marks_[(size_t)m].get());
        if (!s.marks.erase(m) || s.marked()) return;
        for (ModelBackend *b : registered(true)) b->expected.push_back(num(now_) + " streamEnd " + num(s.idx));
    }

    void timeSync(PB_INT offset)
    {
        tick();
        auto tm = pb::adopt(pbTimeTryCreateFromTimeT(1700000000 + now_ % 100000));
        tr___SystemTimeSync(now_, tm.get(), offset);
        sync_ = num(now_) + " timeSync " + num(offset) + " " + timeText(tm.get());
        for (ModelBackend *b : order_) b->expected.push_back(sync_);  // creation order is the dictionary's
    }

    /* What a backend registering now receives, before "qjwo"/"trLive". */
    void expectRegistration(ModelBackend &b)
    {
        b.expected.push_back("-1 start");
        b.expected.push_back(sync_);
        std::vector<std::pair<PB_INT, std::string>> replay;
        for (auto &s : live_) {
            if (b.marked() && !s.marked()) continue;
            b.expected.push_back(num(s.startTs) + " streamStart " + num(s.idx) + " " + s.title);
            addProperties(s, &replay);
        }
        if (!b.marked())  // links and marks never meet here
            for (auto &l : links_)
            replay.push_back({l.ts, num(l.ts) + " setLink " + num(l.src) + " - " + num(l.dest) + " - " +
                                        num(l.flags)});
        std::sort(replay.begin(), replay.end());
        for (auto &r : replay) b.expected.push_back(r.second);
    }

    void createBackend(PB_INT startFlags, ModelBackend *predecessor)
    {
        tick();
        auto b = std::make_unique<ModelBackend>();
        b->flags = startFlags & 3;
        expectRegistration(*b);
        b->expected.push_back("-1 tool qjwo trLive");
        b->recorder = std::make_unique<trtest::RecordingBackend>(startFlags,
                                                                 predecessor ? predecessor->recorder.get() : nullptr);
        b->registered = true;
        order_.push_back(b.get());
        if (predecessor) unregister(*predecessor);
        backends_.push_back(std::move(b));
    }

    void unregister(ModelBackend &b)
    {
        if (!b.registered) return;  // replaced earlier: nothing more
        b.registered = false;
        b.expected.push_back("-1 end");
        std::erase(order_, &b);
    }

    void releaseBackend(ModelBackend &b)
    {
        tick();
        unregister(b);
        b.recorder->release();
    }

    void checkAcceptFlags()
    {
        bool any = !order_.empty();
        bool highVolume = std::any_of(order_.begin(), order_.end(), [](ModelBackend *b) { return b->highVolume(); });
        EXPECT_EQ(!!trSystemAcceptsMessages(), any);
        EXPECT_EQ(!!trSystemAcceptsHighVolumeMessages(), highVolume);
    }

    void run(unsigned seed, int steps);

    PB_INT now_ = 0;
    int titles_ = 0;
    std::string sync_;
    std::vector<ModelStream> live_;
    std::vector<ModelLink> links_;
    std::vector<PB_INT> freed_;
    std::vector<std::unique_ptr<ModelBackend>> backends_;
    std::vector<ModelBackend *> order_;  // registered, in registration order
    std::vector<pb::Ref<trMark>> marks_;
};

void TrSystemModelTest::run(unsigned seed, int steps)
{
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return (size_t)std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const char *names[] = {"pA", "pB", "trFlag"};
    auto values = [](size_t k) -> pb::Ref<trPropertyValue> {
        switch (k) {
        case 0: return pb::adopt(trPropertyValueCreateBool(PB_TRUE));
        case 1: return pb::adopt(trPropertyValueCreateInt(0));
        case 2: return pb::adopt(trPropertyValueCreateInt(1));
        case 3: return pb::adopt(trPropertyValueCreateString(pb::adopt(pbStringCreateFromCstr("a", -1)).get()));
        default: return pb::adopt(trPropertyValueCreateString(pb::adopt(pbStringCreateFromCstr("b", -1)).get()));
        }
    };

    // Links or marks: with both, the model would have to relay marks along links.
    const bool withMarks = seed % 2 == 0;
    for (int m = 0; m < 3; ++m) marks_.push_back(pb::adopt(trMarkCreate()));
    // A known synchronisation first, so that registrations can be predicted.
    timeSync(0);
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        size_t op = pick(22);
        if (op >= 20) op = 12;  // marks or links twice as often
        if (op < 3 && live_.size() < 12) {
            startStream();
        } else if (op < 4 && !live_.empty()) {
            endStream(pick(live_.size()));
        } else if (op < 8 && !live_.empty()) {
            setProperty(live_[pick(live_.size())], names[pick(3)], values(pick(5)).get());
        } else if (op < 9 && !live_.empty()) {
            delProperty(live_[pick(live_.size())], names[pick(3)]);
        } else if (op < 12 && !live_.empty()) {
            message(live_[pick(live_.size())], pick(2), pick(4) == 0);
        } else if (op < 13 && withMarks && !live_.empty()) {
            ModelStream &s = live_[pick(live_.size())];
            int m = (int)pick(3);
            if (s.marks.count(m) && pick(4) != 0) delMark(s, m);
            else if (!s.marks.count(m)) setMark(s, m);
            else delMark(live_[pick(live_.size())], m);  // perhaps a stream that does not hold it
        } else if (op < 13 && live_.size() >= 2) {
            size_t a = pick(live_.size()), b = (a + 1 + pick(live_.size() - 1)) % live_.size();
            const PB_INT flags[] = {1, 2, 4};
            link(live_[a].idx, live_[b].idx, flags[pick(3)]);
        } else if (op < 14) {
            timeSync((PB_INT)pick(5) * 3600 - 7200);
        } else if (op < 17 && backends_.size() < 40) {
            // Any start result: only the two low bits count.
            PB_INT flags = (PB_INT)pick(16);
            ModelBackend *predecessor = nullptr;
            if (!backends_.empty() && pick(2)) {
                auto &p = backends_[pick(backends_.size())];
                if (p->recorder->handle()) predecessor = p.get();
            }
            createBackend(flags, predecessor);
        } else if (!backends_.empty()) {
            auto &b = backends_[pick(backends_.size())];
            if (b->recorder->handle()) releaseBackend(*b);
        }
        checkAcceptFlags();
        if (HasFailure()) return;
    }
    for (auto &b : backends_)
        if (b->recorder->handle()) releaseBackend(*b);
    checkAcceptFlags();
    while (!live_.empty()) endStream(live_.size() - 1);
    for (size_t i = 0; i < backends_.size(); ++i) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " backend " + std::to_string(i) + " flags " +
                     std::to_string(backends_[i]->flags));
        const Lines actual = backends_[i]->actual(), &expected = backends_[i]->expected;
        auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
        ASSERT_TRUE(mismatch.first == actual.end() && mismatch.second == expected.end())
            << "first difference at line " << (mismatch.first - actual.begin()) << ": got \""
            << (mismatch.first == actual.end() ? "(nothing)" : *mismatch.first) << "\", expected \""
            << (mismatch.second == expected.end() ? "(nothing)" : *mismatch.second) << "\"";
    }
}

TEST_F(TrSystemModelTest, EveryBackendLogMatchesTheModel)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        run(seed, 600);
        if (HasFailure()) return;
        backends_.clear();
        freed_.clear();
        links_.clear();
        marks_.clear();
    }
}

}  // namespace

}  // namespace tr_system_model_test
