/* The start-up runner over a list of components whose hooks write into a journal: the order of
   each hook's run, the unwinding of a failed start, skipped and half-built components. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pb/runtime/pb_components.h"

namespace pb_components_test {

namespace {

std::vector<std::string> journal;
bool startFails = false;

template <char C>
void startup()
{
    journal.push_back(std::string("start ") + C);
}

template <char C>
void shutdown()
{
    journal.push_back(std::string("stop ") + C);
}

void waitC() { journal.push_back("wait C"); }
void haltE() { journal.push_back("halt E"); }
void haltH() { journal.push_back("halt H"); }

PB_BOOL tryStartupF()
{
    journal.push_back("try F");
    return !startFails;
}

PB_BOOL tryStartupK()
{
    journal.push_back("try K");
    return PB_TRUE;
}

// Every phase, a run of two IN_ORDER components, and one whose code is not built. L only starts.
constinit const pb::Component kList[] = {
    {.name = "A", .phase = pb::Component::WAIT, .startup = startup<'A'>, .shutdown = shutdown<'A'>},
    {.name = "B", .phase = pb::Component::SHUTDOWN, .startup = startup<'B'>, .shutdown = shutdown<'B'>},
    {.name = "C", .phase = pb::Component::SHUTDOWN_WAIT_IN_ORDER, .startup = startup<'C'>, .shutdown = shutdown<'C'>,
     .shutdownWait = waitC},
    {.name = "D", .phase = pb::Component::SHUTDOWN_IN_ORDER, .startup = startup<'D'>, .shutdown = shutdown<'D'>},
    {.name = "E", .phase = pb::Component::HALT_SHUTDOWN, .startup = startup<'E'>, .shutdown = shutdown<'E'>,
     .halt = haltE},
    {.name = "Unbuilt", .phase = pb::Component::SHUTDOWN},
    {.name = "F", .phase = pb::Component::TRY_SHUTDOWN, .tryStartup = tryStartupF, .shutdown = shutdown<'F'>},
    {.name = "G", .phase = pb::Component::WAIT, .startup = startup<'G'>, .shutdown = shutdown<'G'>},
    {.name = "H", .phase = pb::Component::HALT_WAIT, .startup = startup<'H'>, .shutdown = shutdown<'H'>,
     .halt = haltH},
    {.name = "K", .phase = pb::Component::TRY_WAIT, .tryStartup = tryStartupK, .shutdown = shutdown<'K'>},
    {.name = "L", .phase = pb::Component::ONCE, .startup = startup<'L'>},
};
using Runner = pb::Components<kList>;

std::vector<std::string> taken()
{
    std::vector<std::string> out;
    out.swap(journal);
    return out;
}

TEST(ComponentsTest, HooksRunInTheirOrder)
{
    startFails = false;
    journal.clear();
    EXPECT_TRUE(Runner::startup());
    EXPECT_EQ(taken(), (std::vector<std::string>{"start A", "start B", "start C", "start D", "start E", "try F",
                                                 "start G", "start H", "try K", "start L"}));
    Runner::halt();
    EXPECT_EQ(taken(), (std::vector<std::string>{"halt H", "halt E"}));
    // Backwards, the run C D in its own order.
    Runner::shutdown();
    EXPECT_EQ(taken(), (std::vector<std::string>{"stop F", "stop E", "stop C", "stop D", "stop B"}));
    Runner::shutdownWait();
    EXPECT_EQ(taken(), (std::vector<std::string>{"stop K", "stop H", "stop G", "wait C", "stop A"}));
}

TEST(ComponentsTest, FailedStartStopsTheStartedOnesNewestFirst)
{
    startFails = true;
    journal.clear();
    EXPECT_FALSE(Runner::startup());
    EXPECT_EQ(taken(), (std::vector<std::string>{"start A", "start B", "start C", "start D", "start E", "try F",
                                                 "stop E", "stop D", "stop C", "wait C", "stop B", "stop A"}));
}

TEST(ComponentsTest, AccessorReportsEachRun)
{
    struct Case {
        pb::Component::Hook hook;
        std::vector<std::string> names;
    } cases[] = {
        {pb::Component::kStartup, {"A", "B", "C", "D", "E", "Unbuilt", "F", "G", "H", "K", "L"}},
        {pb::Component::kHalt, {"H", "E"}},
        {pb::Component::kShutdown, {"F", "Unbuilt", "E", "C", "D", "B"}},
        {pb::Component::kShutdownWait, {"K", "H", "G", "C", "A"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> names, absent;
        PB_BOOL present = PB_TRUE;
        for (PB_INT step = 0; const char *name = Runner::at(c.hook, step, &present); step++) {
            names.push_back(name);
            if (!present) absent.push_back(name);
        }
        EXPECT_EQ(names, c.names) << c.hook;
        EXPECT_EQ(absent, (c.hook == pb::Component::kHalt || c.hook == pb::Component::kShutdownWait
                               ? std::vector<std::string>{}
                               : std::vector<std::string>{"Unbuilt"}))
            << c.hook;
    }
}

void nothing() {}

// A stop hook without its start-up hook (or the reverse) is a misspelt name.
constinit const pb::Component kHalfList[] = {
    {.name = "A", .phase = pb::Component::SHUTDOWN, .startup = nothing, .shutdown = nothing},
    {.name = "Half", .phase = pb::Component::SHUTDOWN_WAIT, .startup = nothing, .shutdown = nothing},
};

TEST(ComponentsDeathTest, HalfBuiltComponentAbortsTheStart)
{
    EXPECT_DEATH((void)pb::Components<kHalfList>::startup(), "c\\.paired\\(\\)");
}

}  // namespace

}  // namespace pb_components_test
