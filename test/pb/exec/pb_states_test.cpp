/* The state-machine driver: transitions and rests, one trace line per transition from the rows'
   names, and the abort on a state outside its table or a row out of its place. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pb/exec/pb_states.h"
#include "support/pb_test_support.h"

namespace pb_states_test {

/* A door: closed, open, locked; the event is what the next run finds. */
enum class Door { kClosed, kOpen, kLocked, kBroken };
enum class Event { kNone, kPush, kPull, kLock, kUnlock, kKick };

struct Context {
    Event event = Event::kNone;
    int runs = 0;
    std::vector<std::string> lines;
};

/* The event is taken by the first run that reads it, so a machine rests once it is used. */
Event take(Context *c)
{
    c->runs++;
    const Event e = c->event;
    c->event = Event::kNone;
    return e;
}

Door closed(Context *c)
{
    switch (take(c)) {
        case Event::kPush: return Door::kOpen;
        case Event::kLock: return Door::kLocked;
        case Event::kKick: return Door::kBroken;
        default: return Door::kClosed;
    }
}

Door open(Context *c) { return take(c) == Event::kPull ? Door::kClosed : Door::kOpen; }
Door locked(Context *c) { return take(c) == Event::kUnlock ? Door::kClosed : Door::kLocked; }
Door broken(Context *c) { return take(c) == Event::kKick ? static_cast<Door>(7) : Door::kBroken; }

constexpr pb::states::Row<Door, Context> kDoor[] = {
    {Door::kClosed, "doorClosed", closed},
    {Door::kOpen, "doorOpen", open},
    {Door::kLocked, "doorLocked", locked},
    {Door::kBroken, "doorBroken", broken},
};
static_assert(pb::states::ordered(kDoor));

void record(Context *c, const char *line) { c->lines.emplace_back(line); }

Door drive(Door state, Event event, Context *c)
{
    c->event = event;
    return pb::states::run(kDoor, record, c, &state);
}

TEST(StatesTest, StateByEventGivesTheNextStateAndOneLinePerTransition)
{
    const struct {
        Door from;
        Event event;
        Door to;
        std::vector<std::string> lines;
    } rows[] = {
        {Door::kClosed, Event::kNone, Door::kClosed, {}},
        {Door::kClosed, Event::kPush, Door::kOpen, {"[doorClosed()] next: doorOpen"}},
        {Door::kClosed, Event::kLock, Door::kLocked, {"[doorClosed()] next: doorLocked"}},
        {Door::kClosed, Event::kPull, Door::kClosed, {}},
        {Door::kOpen, Event::kPull, Door::kClosed, {"[doorOpen()] next: doorClosed"}},
        {Door::kOpen, Event::kLock, Door::kOpen, {}},
        {Door::kLocked, Event::kPush, Door::kLocked, {}},
        {Door::kLocked, Event::kUnlock, Door::kClosed, {"[doorLocked()] next: doorClosed"}},
        {Door::kClosed, Event::kKick, Door::kBroken, {"[doorClosed()] next: doorBroken"}},
    };
    for (const auto &row : rows) {
        Context c;
        EXPECT_EQ(drive(row.from, row.event, &c), row.to) << static_cast<int>(row.from) << " " << static_cast<int>(row.event);
        EXPECT_EQ(c.lines, row.lines);
        // Each state reached runs once more to rest.
        EXPECT_EQ(c.runs, (int)row.lines.size() + 1);
    }
}

TEST(StatesTest, TheStateVariableFollowsEveryTransition)
{
    Context c;
    Door state = Door::kOpen;
    c.event = Event::kPull;
    EXPECT_EQ(pb::states::run(kDoor, record, &c, &state), Door::kClosed);
    EXPECT_EQ(state, Door::kClosed);
}

constexpr pb::states::Row<Door, Context> kMisplaced[] = {
    {Door::kClosed, "doorClosed", closed},
    {Door::kLocked, "doorLocked", locked},
    {Door::kOpen, "doorOpen", open},
};
static_assert(!pb::states::ordered(kMisplaced));

TEST(StatesDeathTest, AStateWithoutItsRowAborts)
{
    const std::string message = pbtest::abortMessage("state machine: no row for the state");
    Context c;
    // A run that returns a state beyond the table.
    EXPECT_DEATH(drive(Door::kBroken, Event::kKick, &c), message);
    // A starting state beyond the table, and below it.
    EXPECT_DEATH(drive(static_cast<Door>(4), Event::kNone, &c), message);
    EXPECT_DEATH(drive(static_cast<Door>(-1), Event::kNone, &c), message);
    // A table whose rows are out of their places.
    EXPECT_DEATH(
        {
            Door state = Door::kOpen;
            pb::states::run(kMisplaced, record, &c, &state);
        },
        message);
}

}  // namespace pb_states_test
