/* The scheduler: slot lengths against Python, the reservation steps against a model written from
   the rules, the edge cases on the monotonic clock moved by the test hook, the CS_SCHEDULER sort,
   options, names and misuse. */
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cs/scheduler/cs_scheduler.h"
#include "cs/scheduler/cs_scheduler_private.h"
#include "cs/scheduler/cs_scheduler_client.h"
#include "cs/scheduler/cs_scheduler_interval.h"
#include "cs/scheduler/cs_scheduler_interval_private.h"
#include "cs/scheduler/cs_scheduler_options.h"
#include "cs/scheduler/cs_scheduler_schedule_flags.h"
#include "cs/scheduler/cs_scheduler_slots.h"
#include "cs/sort/cs_sort_record.h"
#include "cs/sort/cs_sort_record_private.h"
#include "cs/sort/cs_sort_table.h"
#include "cs/sort/cs_sort_table_private.h"
#include "cs_test_support.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

namespace cs_scheduler_test {

using cstest::str;

namespace {

using Options = pb::Ref<struct csSchedulerOptions>;

Options options(PB_INT events, csSchedulerInterval interval)
{
    auto out = pb::adopt(csSchedulerOptionsCreate());
    csSchedulerOptionsSetEvents(out.ptr(), events);
    csSchedulerOptionsSetInterval(out.ptr(), interval);
    return out;
}

// A copy of what the state hook gives: whether the set options are applied, the slot length in
// milliseconds, the start of the last executed slot and the starts of the held slots.
struct State {
    PB_BOOL applied;
    PB_INT slotLength, lastExecuted;
    std::vector<PB_INT> slots;
};

State state(csScheduler *scheduler)
{
    State s;
    pbVector *slots = nullptr;
    cs___SchedulerDbgState(scheduler, &s.applied, &s.slotLength, &s.lastExecuted, &slots);
    // The hook hands over a reference to the vector; adopting it releases it when the function
    // returns, and each element read below is adopted in the same way.
    auto held = pb::adopt(slots);
    for (PB_INT i = 0; i < pbVectorLength(held.get()); i++)
        s.slots.push_back(pbBoxedIntValue(pbBoxedIntFrom(pb::adopt(pbVectorObjAt(held.get(), i)).get())));
    return s;
}

/* Moves the clock onto the start of a slot and gives that start; the real clock stays inside the
   slot for the next steps. */
PB_INT toSlotStart(PB_INT length)
{
    // With a length of 100 and a clock at 12345 the clock moves by 100 - 45 = 55 to 12400. A clock
    // already on a boundary moves a whole slot on, from 12400 to 12500, so the slot returned is
    // always a new one.
    const PB_INT now = pb___Timestamp();
    pb___TimestampDbgAdvance(length - now % length);
    return now + length - now % length;
}

using trtest::matching;

// Each row is an event count followed by eight lengths in the order of the interval constants.
// Lengths for events per span round up, so 3 per second give 334 ms; lengths for spans per event
// are capped at the largest 64-bit integer, which 2**62 events reach. The shortest slot is 1 ms.
constexpr const char *kPythonSlotLengths = R"PY(
import math
top = 2**63 - 1
for e in (1, 3, 7, 1000, 2**62):
    lengths = [1, math.ceil(1000 / e), math.ceil(60000 / e), math.ceil(86400000 / e),
               e, min(e * 1000, top), min(e * 60000, top), min(e * 86400000, top)]
    print(e, *[max(1, n) for n in lengths])
)PY";

TEST(SchedulerIntervalTest, SlotLengthsAgreeWithPython)
{
    std::string output;
    bool succeeded = false;
    ASSERT_TRUE(pbtest::runPython(kPythonSlotLengths, &output, &succeeded)) << "python3 is needed";
    ASSERT_TRUE(succeeded);
    std::istringstream lines(output);
    int rows = 0;
    for (std::string line; std::getline(lines, line); rows++) {
        std::istringstream fields(line);
        PB_INT events;
        fields >> events;
        // The interval's number is also its column in the Python row, so the fields must be read
        // in this order.
        for (csSchedulerInterval interval = 0; interval < 8; interval++) {
            PB_INT expected;
            fields >> expected;
            EXPECT_EQ(cs___SchedulerIntervalSlotLength(interval, events), expected)
                << "events " << events << " interval " << interval;
        }
    }
    // Without this, an empty output from Python would skip the loop and pass with nothing
    // compared.
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(cs___SchedulerIntervalSlotLength(CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND, 3), 334);
    EXPECT_EQ(cs___SchedulerIntervalSlotLength(CS_SCHEDULER_INTERVAL_EVENTS_PER_HOUR, 1), 86400000);
}

TEST(SchedulerIntervalTest, NamesAndFlags)
{
    const char *names[] = {"CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND", "CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND",
                           "CS_SCHEDULER_INTERVAL_EVENTS_PER_MINUTE",      "CS_SCHEDULER_INTERVAL_EVENTS_PER_HOUR",
                           "CS_SCHEDULER_INTERVAL_MILLISECONDS_PER_EVENT", "CS_SCHEDULER_INTERVAL_SECONDS_PER_EVENT",
                           "CS_SCHEDULER_INTERVAL_MINUTES_PER_EVENT",      "CS_SCHEDULER_INTERVAL_HOURS_PER_EVENT"};
    // A name's position in the list is the value of its constant, so both directions of the
    // conversion are checked against i.
    for (csSchedulerInterval i = 0; i < 8; i++) {
        EXPECT_EQ(pbtest::textOf(csSchedulerIntervalToString(i)), names[i]);
        EXPECT_EQ(csSchedulerIntervalFromString(str(names[i]).get()), i);
    }
    EXPECT_EQ(csSchedulerIntervalFromString(str("CS_SCHEDULER_INTERVAL_EVENTS_PER_DAY").get()), -1);
    // Bits without a meaning are dropped, so 0xff leaves only the force flag, whose value is 1.
    EXPECT_EQ(csSchedulerScheduleFlagsNormalize(0xff), CS_SCHEDULER_SCHEDULE_FLAG_FORCE);
    EXPECT_EQ(csSchedulerScheduleFlagsFromString(str("CS_SCHEDULER_SCHEDULE_FLAG_FORCE|OTHER").get()), 1);
    EXPECT_EQ(pbtest::textOf(csSchedulerScheduleFlagsToString(3)), "CS_SCHEDULER_SCHEDULE_FLAG_FORCE");
    // The value 2 has no known flag in it and gives an empty text, while 3 above gives just the
    // name of the known bit.
    EXPECT_EQ(pbtest::textOf(csSchedulerScheduleFlagsToString(2)), "");
}

TEST(SchedulerOptionsTest, StoreRestoreAndCopyOnWrite)
{
    auto defaults = pb::adopt(csSchedulerOptionsCreate());
    EXPECT_EQ(csSchedulerOptionsEvents(defaults.get()), 1);
    EXPECT_EQ(csSchedulerOptionsInterval(defaults.get()), CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND);
    for (csSchedulerInterval i = 0; i < 8; i++) {
        // Shares the object with defaults; the first setter has to make a copy, or the check of
        // defaults below would read 40 or more.
        auto opt = defaults;
        csSchedulerOptionsSetEvents(opt.ptr(), 40 + i);
        csSchedulerOptionsSetInterval(opt.ptr(), i);
        EXPECT_EQ(csSchedulerOptionsEvents(defaults.get()), 1);
        auto store = pb::adopt(csSchedulerOptionsStore(opt.get()));
        // Both fields are written even when one has its default, as the interval does in the first
        // round.
        EXPECT_EQ(pbStoreLength(store.get()), 2);
        auto back = pb::adopt(csSchedulerOptionsRestore(store.get()));
        EXPECT_EQ(csSchedulerOptionsEvents(back.get()), 40 + i);
        EXPECT_EQ(csSchedulerOptionsInterval(back.get()), i);
    }
    // "events" 0 and an unknown interval keep their defaults; each field on its own.
    struct Case {
        const char *events, *interval;
        PB_INT wantEvents;
        csSchedulerInterval wantInterval;
    } cases[] = {
        {"0", "CS_SCHEDULER_INTERVAL_EVENTS_PER_MINUTE", 1, CS_SCHEDULER_INTERVAL_EVENTS_PER_MINUTE},
        {"12", "CS_SCHEDULER_INTERVAL_EVENTS_PER_WEEK", 12, CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND},
        {"-3", "", 1, CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND},
        {"ten", "CS_SCHEDULER_INTERVAL_HOURS_PER_EVENT", 1, CS_SCHEDULER_INTERVAL_HOURS_PER_EVENT},
    };
    // Restoring replaces a bad field by its default and keeps the good one: events \"12\" survives
    // an unknown interval, and a known interval survives \"ten\".
    for (const Case &c : cases) {
        auto store = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(store.ptr(), "events", -1, str(c.events).get());
        pbStoreSetValueCstr(store.ptr(), "interval", -1, str(c.interval).get());
        auto opt = pb::adopt(csSchedulerOptionsRestore(store.get()));
        EXPECT_EQ(csSchedulerOptionsEvents(opt.get()), c.wantEvents) << c.events;
        EXPECT_EQ(csSchedulerOptionsInterval(opt.get()), c.wantInterval) << c.interval;
    }
}

/* The reservation steps as the rules tell them, on a plain list of held slots. */
struct SlotsModel {
    // last is the start of the latest slot that has passed, and -1 until there is one. It is kept
    // when the length changes, and slot() then rounds it to the new length.
    PB_INT length = 1, last = -1;
    // Sorted by start, so begin() is the slot that comes first, which expire() and the check of
    // the earliest holder rely on.
    std::map<PB_INT, int> held;  // slot start -> client

    // Rounds a time down to the start of its slot: with a length of 100, 250 gives 200.
    PB_INT slot(PB_INT t) const { return length * (t / length); }
    // A slot can be taken only if it begins after the slot of the last executed one, even when
    // nobody holds it; otherwise one slot could serve two clients in turn.
    bool usable(PB_INT s) const { return s > slot(last) && !held.count(s); }
    // A client holds at most one slot, so the search ends at the first match. It also has to end
    // there, since erasing invalidates the iterator.
    void drop(int client)
    {
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it->second == client) {
                held.erase(it);
                return;
            }
    }
    // Tries the slot of the wanted time, then earlier slots from the nearest back, then later ones
    // from the nearest on. The client's own slot is dropped first, so it may get the same one
    // again, and a refused request leaves it with none.
    PB_INT schedule(int client, bool force, PB_INT now, PB_INT ms, PB_INT earlier, PB_INT later)
    {
        drop(client);
        const PB_INT target = pbIntAddSaturating(now, ms), lower = pbIntSubSaturating(target, earlier),
                     upper = pbIntAddSaturating(target, later);
        // The grant is the wanted time itself, not the start of its slot: with a length of 100 and
        // a target of 250, slot 200 is held and 250 returned.
        if (usable(slot(target))) {
            held[slot(target)] = client;
            return target;
        }
        // c is the end of the slot being tried, and the grant is that slot's last millisecond, the
        // time nearest to the target. With a length of 100, a target of 250 and slot 200 taken,
        // slot 100 is held and 199 granted, provided the window reaches back to 199.
        for (PB_INT c = slot(target); c - 1 >= lower && c - length > slot(last); c -= length)
            if (usable(c - length)) {
                held[c - length] = client;
                return c - 1;
            }
        // A later slot is granted at its start, again the time nearest to the target, and only if
        // that start is within the window.
        for (PB_INT n = slot(target) + length; n <= upper && n > slot(target); n += length)
            if (usable(n)) {
                held[n] = client;
                return n;
            }
        // A forced grant holds no slot. For ms 61000, earlier 1000 and later 3000 the window is
        // 60000 to 64000 and third() picks 60000 + 4000 / 3 = 61333 after now. Without force the
        // answer is -1.
        return force ? now + third(ms - earlier, ms + later) : -1;
    }
    // A slot is over for reservations as soon as it begins, hence the <=. When several have begun,
    // last ends up at the latest of them.
    void expire(PB_INT now)
    {
        while (!held.empty() && held.begin()->first <= now) {
            last = held.begin()->first;
            held.erase(held.begin());
        }
    }
    // Passed to trySchedule() as the choice of the forced time, so that both sides pick the same
    // predictable value between low and high.
    static PB_INT third(PB_INT low, PB_INT high) { return low + (high - low) / 3; }
};

TEST(SchedulerSlotsTest, ReservationStepsAgreeWithTheModel)
{
    // 3000 steps per seed; raise them to search longer.
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937_64 random(seed);
        cs::SchedulerSlots slots;
        SlotsModel model;
        slots.setSlotLength(1);
        // Only the addresses matter: each element's address is a client's identity, and
        // subtracting the array's start gives the index used in the model.
        const int clients[6] = {};
        PB_INT now = 1000;
        const PB_INT lengths[] = {1, 7, 100, 334};
        for (int step = 0; step < 3000; step++) {
            const std::string name = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const int client = random() % 6;
            switch (random() % 8) {
            // Time goes forward by up to three slots without an expire, so requests also meet held
            // slots whose time has passed.
            case 0: now += random() % (3 * model.length + 1); break;
            case 1:
                slots.expire(now);
                model.expire(now);
                break;
            case 2: slots.unschedule(&clients[client]); model.drop(client); break;
            case 3: {
                // Most of these steps set the length already in use, which must keep the
                // reservations; only a different length clears them.
                const PB_INT length = random() % 4 == 0 ? lengths[random() % 4] : model.length;
                slots.setSlotLength(length);
                if (length != model.length) model.held.clear();
                model.length = length;
                break;
            }
            default: {
                const bool force = random() % 4 == 0;
                const PB_INT span = 6 * model.length;
                // earlier is drawn up to ms, so the window never begins before now.
                const PB_INT ms = random() % span, earlier = random() % (ms + 1), later = random() % span;
                bool earliest = false;
                const PB_INT granted =
                    slots.trySchedule(&clients[client], force, now, ms, earlier, later, &earliest, SlotsModel::third);
                EXPECT_EQ(granted, model.schedule(client, force, now, ms, earlier, later)) << name;
                // Stays false when the client holds nothing, as after a refusal or a forced grant,
                // so earliest must be false in those cases too.
                bool first = false;
                for (const auto &[start, holder] : model.held)
                    if (holder == client) first = start == model.held.begin()->first;
                EXPECT_EQ(earliest, first) << name;
                break;
            }
            }
            // The whole table is compared after every step, whatever its kind, so a difference
            // shows at the step that caused it.
            std::map<PB_INT, int> table;
            for (const auto &[start, holder] : slots.slots()) table[start] = (int)((const int *)holder - clients);
            EXPECT_EQ(table, model.held) << name;
            EXPECT_EQ(slots.lastExecuted(), model.last) << name;
            if (HasFailure()) return;
        }
    }
}


class SchedulerTest : public ::testing::Test {
protected:
    pb::Ref<csScheduler> make(PB_INT events, csSchedulerInterval interval)
    {
        return pb::adopt(csSchedulerCreate(options(events, interval).get(), nullptr));
    }
    pb::Ref<csSchedulerClient> client(csScheduler *scheduler)
    {
        return pb::adopt(csSchedulerClientCreate(scheduler, nullptr));
    }
};

TEST_F(SchedulerTest, OneMillisecondSlotsGrantOneClientPerTime)
{
    auto scheduler = pb::adopt(csSchedulerCreate(pb::adopt(csSchedulerOptionsCreate()).get(), nullptr));
    EXPECT_EQ(state(scheduler.get()).slotLength, 1);
    auto first = client(scheduler.get()), second = client(scheduler.get());
    // The same moment: retried while the real clock moved between the two requests.
    for (int attempt = 0; attempt < 100; attempt++) {
        // Slots left from a failed attempt would change the outcome of this one, so both are given
        // up first.
        csSchedulerClientUnschedule(first.get());
        csSchedulerClientUnschedule(second.get());
        // If the clock reads the same before and after, both requests were made at this
        // millisecond and want the same slot, before + 100. The results are kept in a and b and
        // judged only once that is known.
        const PB_INT before = pb___Timestamp();
        const bool a = csSchedulerClientTrySchedule(first.get(), 0, 100, 0, 0);
        const bool b = csSchedulerClientTrySchedule(second.get(), 0, 100, 0, 0);
        if (pb___Timestamp() != before) continue;
        EXPECT_TRUE(a);
        // The window is a single millisecond wide and its slot is taken, so there is nowhere to
        // go.
        EXPECT_FALSE(b);
        EXPECT_TRUE(csSchedulerClientScheduled(first.get()));
        EXPECT_FALSE(csSchedulerClientScheduled(second.get()));
        EXPECT_EQ(state(scheduler.get()).slots, std::vector<PB_INT>{before + 100});
        return;
    }
    FAIL() << "the clock moved at every attempt";
}

TEST_F(SchedulerTest, TakenSlotGivesTheNextWithinTheWindowAndSignalsOnTime)
{
    // Whether a third slot fits a client's 250 ms depends on how far the real clock moved past the
    // slot boundary; on a loaded machine it can move 50 ms before the fourth client asks. Such an
    // attempt proves nothing and is made again with a new scheduler.
    for (int attempt = 0; attempt < 20; attempt++) {
        auto scheduler = make(10, CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND);
        ASSERT_EQ(state(scheduler.get()).slotLength, 100);
        auto taker = client(scheduler.get()), late = client(scheduler.get());
        cstest::Counter fired;
        csSchedulerClientUpdateAddSignalable(late.get(), fired.signalable());
        const PB_INT start = toSlotStart(100);
        // Asks for the present moment and so takes the slot beginning at start. The next client
        // finds it taken and moves to start + 100, which lies within its 250 ms.
        ASSERT_TRUE(csSchedulerClientTrySchedule(taker.get(), 0, 0, 0, 0));
        ASSERT_TRUE(csSchedulerClientTrySchedule(late.get(), 0, 0, 0, 250));
        // The taker's slot has begun: the scheduler frees it at once. Which slots the two got
        // depends on where the real clock was when they asked, so it is checked only once the
        // clock, read after the state, is known to have stayed near the boundary.
        ASSERT_TRUE(pbtest::waitFor([&] { return state(scheduler.get()).lastExecuted >= start; },
                                    "the taker's slot to be freed"));
        // The state is read before the clock. A clock still below start + 50 afterwards proves
        // that the requests and this reading all came before that time.
        const State freed = state(scheduler.get());
        if (pb___Timestamp() >= start + 50) {
            // fired is destroyed before late when the attempt ends, because it was declared later,
            // so its signalable is taken off first.
            csSchedulerclientUpdateDelSignalable(late.get(), fired.signalable());
            continue;
        }
        EXPECT_EQ(freed.slots, std::vector<PB_INT>{start + 100});
        EXPECT_EQ(freed.lastExecuted, start);
        // Within 250 ms only two slots follow; both taken, a third client gets nothing.
        auto third = client(scheduler.get());
        // The slot at start has been executed and start + 100 belongs to late, so this client gets
        // start + 200.
        ASSERT_TRUE(csSchedulerClientTrySchedule(third.get(), 0, 0, 0, 250));
        auto fourth = client(scheduler.get());
        // The next free slot begins at start + 300. It is out of reach as long as the request
        // comes less than 50 ms after start, since the window ends 250 ms after the request; this
        // is where the 50 ms in the checks comes from.
        const bool fourthScheduled = csSchedulerClientTrySchedule(fourth.get(), 0, 0, 0, 250);
        const State taken = state(scheduler.get());
        // Read before the clock check like the state, so that a firing caused by a slow machine is
        // not taken for an early one.
        const int firedBefore = fired.count();
        if (pb___Timestamp() >= start + 50) {
            csSchedulerclientUpdateDelSignalable(late.get(), fired.signalable());
            continue;
        }
        EXPECT_FALSE(fourthScheduled);
        EXPECT_EQ(taken.slots, (std::vector<PB_INT>{start + 100, start + 200}));
        EXPECT_EQ(firedBefore, 0);
        // Brings the clock to start + 100 or just after, which makes late due and leaves the third
        // client's slot at start + 200 ahead.
        pb___TimestampDbgAdvance(100);
        ASSERT_TRUE(pbtest::waitFor([&] { return fired.count() == 1; }, "the firing"));
        // A client that has fired is no longer scheduled and would have to ask again for another
        // time.
        EXPECT_FALSE(csSchedulerClientScheduled(late.get()));
        // The scheduler's timer frees the slots whose time has come.
        ASSERT_TRUE(pbtest::waitFor([&] { return state(scheduler.get()).slots.size() == 1; }, "one slot"));
        EXPECT_EQ(state(scheduler.get()).lastExecuted, start + 100);
        csSchedulerclientUpdateDelSignalable(late.get(), fired.signalable());
        return;
    }
    FAIL() << "the clock moved 50 ms past the slot boundary at every attempt";
}

TEST_F(SchedulerTest, AskingAgainOrUnschedulingGivesUpTheSlot)
{
    auto scheduler = make(1, CS_SCHEDULER_INTERVAL_SECONDS_PER_EVENT);
    auto c = client(scheduler.get());
    const PB_INT start = toSlotStart(1000);
    ASSERT_TRUE(csSchedulerClientTrySchedule(c.get(), 0, 5000, 0, 0));
    // The new request gives up the slot at start + 5000 before it takes start + 2000, so one slot
    // is left and not two.
    ASSERT_TRUE(csSchedulerClientTrySchedule(c.get(), 0, 2000, 0, 0));
    EXPECT_EQ(state(scheduler.get()).slots, std::vector<PB_INT>{start + 2000});
    // Earlier slots: the last millisecond of the free slot before the taken one.
    auto other = client(scheduler.get());
    // The slot at start + 2000 is taken. The window reaches back 1500 ms, past start + 1999, the
    // last millisecond of the slot before, so the slot at start + 1000 is held.
    ASSERT_TRUE(csSchedulerClientTrySchedule(other.get(), 0, 2000, 1500, 0));
    EXPECT_EQ(state(scheduler.get()).slots, (std::vector<PB_INT>{start + 1000, start + 2000}));
    cstest::Counter fired;
    csSchedulerClientUpdateAddSignalable(c.get(), fired.signalable());
    csSchedulerClientUnschedule(c.get());
    EXPECT_FALSE(csSchedulerClientScheduled(c.get()));
    EXPECT_EQ(state(scheduler.get()).slots, std::vector<PB_INT>{start + 1000});
    // Releasing a client drops its reservation.
    other.reset();
    EXPECT_TRUE(state(scheduler.get()).slots.empty());
    // Passes the time c was once granted, so a reservation that had not really been cancelled
    // would now fire.
    pb___TimestampDbgAdvance(3000);
    auto probe = client(scheduler.get());
    cstest::Counter probeFired;
    csSchedulerClientUpdateAddSignalable(probe.get(), probeFired.signalable());
    // A count of 0 right after the jump might only mean that the timer had not run yet. The probe
    // is scheduled after it, and once the probe has fired the absence of a signal from c means
    // something.
    ASSERT_TRUE(csSchedulerClientTrySchedule(probe.get(), 0, 0, 0, 0));
    ASSERT_TRUE(pbtest::waitFor([&] { return probeFired.count() == 1; }, "the probe's firing"));
    EXPECT_EQ(fired.count(), 0);
}

TEST_F(SchedulerTest, ForceGrantsATimeInTheWindowWithoutReserving)
{
    auto scheduler = make(1, CS_SCHEDULER_INTERVAL_MINUTES_PER_EVENT);
    const PB_INT start = toSlotStart(60000);
    auto holder = client(scheduler.get());
    // Takes the slot from start + 60000 up to start + 120000, which contains the whole window
    // asked for below.
    ASSERT_TRUE(csSchedulerClientTrySchedule(holder.get(), 0, 60000, 0, 0));
    const auto before = state(scheduler.get()).slots;
    ASSERT_EQ(before, std::vector<PB_INT>{start + 60000});
    // The window [now + 60 s, now + 64 s] holds only the taken slot.
    auto forced = client(scheduler.get());
    // The slot before ends at start + 59999, earlier than the window, and the next begins at start
    // + 120000, after it, so no slot can be granted.
    EXPECT_FALSE(csSchedulerClientTrySchedule(forced.get(), 0, 61000, 1000, 3000));
    EXPECT_FALSE(csSchedulerClientScheduled(forced.get()));
    EXPECT_TRUE(csSchedulerClientTrySchedule(forced.get(), CS_SCHEDULER_SCHEDULE_FLAG_FORCE, 61000, 1000, 3000));
    EXPECT_TRUE(csSchedulerClientScheduled(forced.get()));
    // The forced client counts as scheduled although the scheduler's table still has only the
    // holder's slot.
    EXPECT_EQ(state(scheduler.get()).slots, before);
    cstest::Counter fired;
    csSchedulerClientUpdateAddSignalable(forced.get(), fired.signalable());
    // The clock is now about 59 s past start, and the forced time is 60 s after the request at the
    // earliest, so nothing may have fired.
    pb___TimestampDbgAdvance(59000);
    EXPECT_EQ(fired.count(), 0);
    // In all 64 s have passed, the latest moment of the window, so the signal must come whichever
    // time was picked.
    pb___TimestampDbgAdvance(5000);
    ASSERT_TRUE(pbtest::waitFor([&] { return fired.count() == 1; }, "the firing"));
}

TEST_F(SchedulerTest, NewSlotLengthDropsReservationsAndEqualOptionsKeepThem)
{
    auto scheduler = make(10, CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND);
    auto c = client(scheduler.get());
    cstest::Counter updates;
    csSchedulerUpdateAddSignalable(scheduler.get(), updates.signalable());
    // Ten seconds ahead, so the slot does not run out while the options are being changed.
    ASSERT_TRUE(csSchedulerClientTrySchedule(c.get(), 0, 10000, 0, 0));
    ASSERT_EQ(state(scheduler.get()).slots.size(), 1u);
    // Equal values in a new object: applied again, the same length keeps the slot.
    csSchedulerSetOptions(scheduler.get(), options(10, CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND).get());
    // The update is signalled even though the values are equal, and by the time the call returns.
    EXPECT_EQ(updates.count(), 1);
    // The options take effect some time after the call that sets them, so the slots are looked at
    // only once the hook reports them applied.
    ASSERT_TRUE(pbtest::waitFor([&] { return state(scheduler.get()).applied; }, "the options applied"));
    EXPECT_EQ(state(scheduler.get()).slots.size(), 1u);
    csSchedulerSetOptions(scheduler.get(), options(3, CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND).get());
    // 1000 / 3 is rounded up to 334. The old slots do not fit the new length, so the table is
    // emptied.
    ASSERT_TRUE(pbtest::waitFor([&] { return state(scheduler.get()).slotLength == 334; }, "slots of 334 ms"));
    EXPECT_TRUE(state(scheduler.get()).slots.empty());
    // Only the scheduler's table was emptied; the client keeps the time it was granted.
    EXPECT_TRUE(csSchedulerClientScheduled(c.get()));
    auto now = pb::adopt(csSchedulerOptions(scheduler.get()));
    EXPECT_EQ(csSchedulerOptionsEvents(now.get()), 3);
    csSchedulerSetOptions(scheduler.get(), options(1, CS_SCHEDULER_INTERVAL_EVENTS_PER_HOUR).get());
    ASSERT_TRUE(pbtest::waitFor([&] { return state(scheduler.get()).slotLength == 86400000; }, "slots of a day"));
    csSchedulerUpdateDelSignalable(scheduler.get(), updates.signalable());
}

TEST_F(SchedulerTest, TraceLinksAndHaltTexts)
{
    trtest::RecordingBackend rec(0);
    rec.take();
    auto owner = pb::adopt(trStreamCreateCstr("OWNER", -1));
    auto anchor = pb::adopt(trAnchorCreate(owner.get(), 9));
    auto scheduler = pb::adopt(csSchedulerCreate(pb::adopt(csSchedulerOptionsCreate()).get(), anchor.get()));
    auto c = client(scheduler.get());
    auto back = pb::adopt(csSchedulerClientScheduler(c.get()));
    EXPECT_EQ(back.get(), scheduler.get());
    // The halt texts appear only when the objects end, so every reference, back included, is
    // released before the lines are read.
    c.reset();
    back.reset();
    scheduler.reset();
    auto lines = rec.lines();
    // The three streams are the owner's, the scheduler's and the client's; the two links join the
    // owner to the scheduler and the scheduler to the client.
    EXPECT_EQ(matching(lines, "streamStart").size(), 3u);
    EXPECT_EQ(matching(lines, "setLink").size(), 2u);
    EXPECT_EQ(matching(lines, "[cs___SchedulerClientImpHalt()]").size(), 1u);
    EXPECT_EQ(matching(lines, "[cs___SchedulerImpHalt()]").size(), 1u);
    // The client's anchor (direction 16, link kind 2) links the scheduler's stream to the client's.
    auto index = [&](const std::string &title) {
        const auto start = matching(lines, " " + title);
        return start.empty() ? std::string("?") : start[0].substr(12, start[0].find(' ', 12) - 12);
    };
    EXPECT_EQ(matching(lines, "setLink " + index("CS_SCHEDULER") + " - " + index("CS_SCHEDULER_CLIENT") + " - 2").size(),
              1u);
    EXPECT_EQ(matching(lines, "setLink " + index("OWNER") + " - " + index("CS_SCHEDULER") + " - 1").size(), 1u);
}

TEST_F(SchedulerTest, SortBackendCreatesNormalizesAndReconfigures)
{
    auto rec = pb::adopt(cs___SortTableRecordBySort(csSchedulerSort()));
    ASSERT_TRUE(rec);
    auto config = pb::adopt(pbStoreCreate());
    // Both fields are unusable, so normalizing must give exactly the store form of default
    // options.
    pbStoreSetValueIntCstr(config.ptr(), "events", -1, 0);
    pbStoreSetValueCstr(config.ptr(), "interval", -1, str("CS_SCHEDULER_INTERVAL_FORTNIGHTLY").get());
    auto normal = pb::adopt(csSortNormalizeConfig(csSchedulerSort(), config.get(), 0, 0));
    auto defaults = pb::adopt(csSchedulerOptionsStore(pb::adopt(csSchedulerOptionsCreate()).get()));
    EXPECT_TRUE(pbStoreEquals(normal.get(), defaults.get()));
    auto stored = pb::adopt(csSchedulerOptionsStore(options(5, CS_SCHEDULER_INTERVAL_SECONDS_PER_EVENT).get()));
    auto object = pb::adopt(cs___SortRecordTryCreate(rec.get(), stored.get(), nullptr));
    ASSERT_TRUE(object);
    // A plain pointer into object, which has to stay alive for as long as scheduler is used.
    csScheduler *scheduler = csSchedulerFrom(object.get());
    EXPECT_EQ(state(scheduler).slotLength, 5000);
    // Either way of setting the two flags must give back the same two fields.
    for (PB_BOOL full : {0, 1})
        EXPECT_TRUE(pbStoreEquals(pb::adopt(cs___SortRecordConfig(rec.get(), object.get(), full, !full)).get(),
                                  stored.get()));
    cs___SortRecordSetConfig(rec.get(), object.get(),
                             pb::adopt(csSchedulerOptionsStore(options(2, CS_SCHEDULER_INTERVAL_MINUTES_PER_EVENT).get())).get());
    // The new configuration is applied after the call returns, so the test waits for 2 * 60000 / 1
    // ms: two minutes per event.
    ASSERT_TRUE(pbtest::waitFor([&] { return state(scheduler).slotLength == 120000; }, "slots of two minutes"));
    // With no configuration at all the record creates a scheduler with default options, whose
    // slots are 1 ms long.
    auto fresh = pb::adopt(cs___SortRecordTryCreate(rec.get(), nullptr, nullptr));
    EXPECT_EQ(state(csSchedulerFrom(fresh.get())).slotLength, 1);
}

TEST(SchedulerDeathTest, MisuseAborts)
{
    // Argument checks, each before the scheduler's or the client's region: a fork of this program
    // serves them.
    auto scheduler = pb::adopt(csSchedulerCreate(pb::adopt(csSchedulerOptionsCreate()).get(), nullptr));
    auto c = pb::adopt(csSchedulerClientCreate(scheduler.get(), nullptr));
    auto opt = pb::adopt(csSchedulerOptionsCreate());
    const std::string clientImp = "source/cs/scheduler/cs_scheduler_client_imp",
                      opts = "source/cs/scheduler/cs_scheduler_options",
                      sched = "source/cs/scheduler/cs_scheduler";
    // The arguments are chosen so that the named check is the one that fails: 6 earlier with 5
    // ahead are both non-negative but reach back before now, 5 plus PB_INT_MAX overflows, and -1
    // and 8 lie just outside the interval constants 0 to 7.
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {clientImp, "milliseconds >= 0", [&] { csSchedulerClientTrySchedule(c.get(), 0, -1, 0, 0); }},
        {clientImp, "millisecondsEarlier >= 0", [&] { csSchedulerClientTrySchedule(c.get(), 0, 5, -1, 0); }},
        {clientImp, "millisecondsEarlier <= milliseconds", [&] { csSchedulerClientTrySchedule(c.get(), 0, 5, 6, 0); }},
        {clientImp, "millisecondsLater >= 0", [&] { csSchedulerClientTrySchedule(c.get(), 0, 5, 0, -1); }},
        {clientImp, "PB_INT_ADD_OK( milliseconds, millisecondsLater )",
         [&] { csSchedulerClientTrySchedule(c.get(), 0, 5, 0, PB_INT_MAX); }},
        {opts, "events >= 1", [&] { csSchedulerOptionsSetEvents(opt.ptr(), 0); }},
        {opts, "CS_SCHEDULER_INTERVAL_OK( interval )", [&] { csSchedulerOptionsSetInterval(opt.ptr(), 8); }},
        {"source/cs/scheduler/cs_scheduler_interval", "CS_SCHEDULER_INTERVAL_OK( interval )",
         [] { csSchedulerIntervalToString(-1); }},
        {opts, "store", [] { csSchedulerOptionsRestore(nullptr); }},
        {sched, "options", [] { csSchedulerCreate(nullptr, nullptr); }},
        {sched, "scheduler", [] { csSchedulerOptions(nullptr); }},
        {"source/cs/scheduler/cs_scheduler_imp", "options", [&] { csSchedulerSetOptions(scheduler.get(), nullptr); }},
        {"source/cs/scheduler/cs_scheduler_client", "scheduler", [] { csSchedulerClientCreate(nullptr, nullptr); }},
        {"source/cs/scheduler/cs_scheduler_client", "client", [] { csSchedulerClientScheduled(nullptr); }},
    };
    // The calls run in child processes, so scheduler, c and opt are unchanged from one case to the
    // next.
    for (const Case &k : cases) EXPECT_DEATH(k.call(), pbtest::abortReport(k.file, k.expression)) << k.expression;
}

}  // namespace

}  // namespace cs_scheduler_test
