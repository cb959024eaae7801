/* Configuration write control: the flag and state words, the registry's typical sequences and edge
   cases as tables, and seeded runs against a model written from the description
   (main_control_model.py). */
#include <stdlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/config/cs_config.h"
#include "main/control/main_control.h"
#include "main/control/main_control_private.h"
#include "pb/runtime/pb_ref.h"
#include "main_test_support.h"
#include "support/pb_test_support.h"

namespace main_control_test {

using Control = pb::Ref<mainControl>;

constexpr PB_INT W = MAIN_CONTROL_FLAG_WRITE, PREF = MAIN_CONTROL_FLAG_WRITE_PREFERRED,
                 OVER = MAIN_CONTROL_FLAG_WRITE_OVERRIDE, TAKE = MAIN_CONTROL_FLAG_WRITE_TAKE_CONTROL;
constexpr PB_INT WAIT = MAIN_CONTROL_STATE_WRITE_WAIT, ACTIVE = MAIN_CONTROL_STATE_WRITE_ACTIVE,
                 BUSY = MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY, OTHER = MAIN_CONTROL_STATE_WRITE_OTHER,
                 PRIO = MAIN_CONTROL_STATE_WRITE_OTHER_PRIORITY;

std::string flagsText(PB_INT flags) { return pbtest::textOf(mainControlFlagsToString(flags)); }
std::string stateText(PB_INT state) { return pbtest::textOf(mainControlStateToString(state)); }

TEST(MainControlFlagsTest, NormaliseToSevenWords)
{
    // Without bit 1 the result is 0, whatever else is set. OVERRIDE displaces PREFERRED, so 7
    // (1+2+4) becomes 5 and 15 becomes 13, and unknown bits go, so 0x31 becomes 1.
    const std::map<PB_INT, PB_INT> expected = {
        {0, 0},   {1, 1},  {2, 0},  {3, 3},  {4, 0},  {5, 5},  {6, 0},   {7, 5},
        {8, 0},   {9, 9},  {10, 0}, {11, 11}, {12, 0}, {13, 13}, {14, 0}, {15, 13},
        {0x30, 0}, {0x31, 1},
    };
    for (const auto &[word, normal] : expected) {
        EXPECT_EQ(mainControlFlagsNormalize(word), normal) << word;
        auto text = pb::adopt(mainControlFlagsToString(word));
        // The text is made from the raw word, so the way through text and back must give the same
        // normal form as the direct call.
        EXPECT_EQ(mainControlFlagsFromString(text.get()), normal) << word;
    }
    EXPECT_EQ(flagsText(13), "MAIN_CONTROL_FLAG_WRITE|MAIN_CONTROL_FLAG_WRITE_OVERRIDE|MAIN_CONTROL_FLAG_WRITE_TAKE_CONTROL");
    EXPECT_EQ(flagsText(0), "");
    auto preferredOnly = pb::adopt(pbStringCreateFromCstr("MAIN_CONTROL_FLAG_WRITE_PREFERRED", -1));
    // A flag name that is known but comes without WRITE also reads as 0, so parsing normalises
    // too.
    EXPECT_EQ(mainControlFlagsFromString(preferredOnly.get()), 0);
}

TEST(MainControlStateTest, NormaliseToSixStates)
{
    // The states exclude each other and the lowest one wins: bit 1 alone survives (31 becomes 1),
    // then 2 with its optional 4 (30 = 2+4+8+16 becomes 6), then 8 with its optional 16. The
    // qualifiers 4 and 16 mean nothing without their base bit and become 0.
    const std::map<PB_INT, PB_INT> expected = {
        {0, 0},  {1, 1}, {3, 1},  {31, 1}, {2, 2},   {6, 6},  {4, 0},
        {14, 6}, {8, 8}, {24, 24}, {16, 0}, {30, 6}, {0x40, 0},
    };
    for (const auto &[word, normal] : expected) {
        EXPECT_EQ(mainControlStateNormalize(word), normal) << word;
        auto text = pb::adopt(mainControlStateToString(word));
        EXPECT_EQ(mainControlStateFromString(text.get()), normal) << word;
    }
    EXPECT_EQ(stateText(6), "MAIN_CONTROL_STATE_WRITE_ACTIVE|MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY");
    EXPECT_EQ(stateText(24), "MAIN_CONTROL_STATE_WRITE_OTHER|MAIN_CONTROL_STATE_WRITE_OTHER_PRIORITY");
}

/* A scripted sequence over named controls: "+a 1" creates a with flags 1, "-a" releases it,
   "La" locks (must succeed), "!a" tries a lock that must fail, "Ua" unlocks; after each step
   the states of the live controls are checked against "a=2 b=8". */
struct Step {
    // The first character is the operation, the second the one-letter name; for a create the flags
    // start at index 3, so "+m 13" gives 13.
    std::string op;
    // Expected states in name order, separated by one blank; empty when no control is live.
    std::string states;
};

struct Sequence {
    const char *what;
    std::vector<Step> steps;
};

// Replays one script on the registry, which all controls of the process share. Failed expectations
// do not stop it, so later steps still run and report.
void runSequence(const Sequence &sequence)
{
    SCOPED_TRACE(sequence.what);
    // The map sorts by name, so the state text has a fixed order whatever the order of creation.
    // It also holds the test's reference to each control, which makes erasing an entry the
    // release.
    std::map<std::string, Control> controls;
    for (const Step &step : sequence.steps) {
        SCOPED_TRACE(step.op);
        const char kind = step.op[0];
        const std::string name = step.op.substr(1, 1);
        if (kind == '+') {
            // The new control exists before the assignment drops an old one of the same name, so a
            // script that reuses a name releases it first, as "-b" before "+b 9".
            controls[name] = pb::adopt(mainControlCreate(std::stoll(step.op.substr(3))));
        } else if (kind == '-') {
            controls.erase(name);
        } else if (kind == 'L') {
            EXPECT_TRUE(main___ControlTryAcquireWriteLock(controls.at(name).get()));
        } else if (kind == '!') {
            EXPECT_FALSE(main___ControlTryAcquireWriteLock(controls.at(name).get()));
        } else if (kind == 'U') {
            main___ControlReleaseWriteLock(controls.at(name).get());
        }
        std::string actual;
        for (const auto &[n, control] : controls)
            actual += (actual.empty() ? "" : " ") + n + "=" + std::to_string(mainControlState(control.get()));
        EXPECT_EQ(actual, step.states);
    }
    // After a failed step a control may still hold the lock. It is given back here, before the map
    // releases the controls, so that the next sequence starts without leftovers.
    for (auto &[n, control] : controls) {
        if (mainControlState(control.get()) & BUSY) main___ControlReleaseWriteLock(control.get());
    }
}

TEST(MainControlTest, SequencesAndEdgeCases)
{
    // States read as 1 waiting, 2 writer, 6 writer with the lock held, 8 other, 24 other below the
    // writer's priority, 0 no position. In the third script b (3) arrives while a is at 6 and gets
    // 1; "Ua" then moves both at once, a to 24 and b to 2.
    const Sequence sequences[] = {
        {"the main program loads and goes",
         {{"+m 13", "m=2"}, {"Lm", "m=6"}, {"Um", "m=2"}, {"-m", ""}}},
        {"an equal newcomer waits behind the writer; one taking control displaces an idle writer",
         {{"+a 1", "a=2"}, {"+b 1", "a=2 b=8"}, {"-b", "a=2"}, {"+b 9", "a=8 b=2"}}},
        {"a preferred newcomer waits for a busy writer and becomes writer when its change ends",
         {{"+a 1", "a=2"}, {"La", "a=6"}, {"+b 3", "a=6 b=1"}, {"!b", "a=6 b=1"}, {"Ua", "a=24 b=2"},
          {"Lb", "a=24 b=6"}, {"Ub", "a=24 b=2"}}},
        {"a plain request takes an idle writer's place; afterwards nobody holds a position",
         {{"+a 1", "a=2"}, {"+r 13", "a=24 r=2"}, {"Lr", "a=24 r=6"}, {"Ur", "a=24 r=2"}, {"-r", "a=0"},
          {"!a", "a=0"}}},
        {"a control without WRITE stays at 0 and moves nobody",
         {{"+a 1", "a=2"}, {"+n 0", "a=2 n=0"}, {"!n", "a=2 n=0"}, {"-a", "n=0"}, {"+b 1", "b=2 n=0"}}},
        {"equal priorities without TAKE_CONTROL: the second is OTHER without PRIORITY",
         {{"+a 3", "a=2"}, {"+b 3", "a=2 b=8"}, {"+c 1", "a=2 b=8 c=24"}}},
        {"a still higher newcomer takes the waiter's place from a lower waiter",
         {{"+a 1", "a=2"}, {"La", "a=6"}, {"+b 3", "a=6 b=1"}, {"+c 5", "a=6 b=24 c=1"}, {"Ua", "a=24 b=24 c=2"}}},
        {"releasing the writer leaves every other control at 0, promoted by nobody",
         {{"+a 1", "a=2"}, {"+b 1", "a=2 b=8"}, {"+c 3", "a=24 b=24 c=2"}, {"-c", "a=0 b=0"}, {"!a", "a=0 b=0"},
          {"+c 1", "a=8 b=8 c=2"}}},
        {"a waiter that goes leaves the busy writer alone",
         {{"+a 1", "a=2"}, {"La", "a=6"}, {"+b 5", "a=6 b=1"}, {"-b", "a=6"}, {"Ua", "a=2"}}},
        {"the lock is not taken twice by one control",
         {{"+a 1", "a=2"}, {"La", "a=6"}, {"!a", "a=6"}, {"Ua", "a=2"}}},
    };
    for (const Sequence &sequence : sequences) runSequence(sequence);
}

TEST(MainControlTest, VersionFollowsEveryConfigurationChange)
{
    Control control = pb::adopt(mainControlCreate(0));
    const PB_INT before = mainControlConfigVersion(control.get());
    // A control with flags 0 still reports the global version, and after the gather the new one,
    // while its state stays 0.
    EXPECT_EQ(before, csConfigVersion());
    const PB_INT gathered = csConfigGather();
    EXPECT_EQ(mainControlConfigVersion(control.get()), gathered);
    EXPECT_EQ(mainControlState(control.get()), 0);
    EXPECT_EQ(mainControlFlags(control.get()), 0);
    // The word is 0x47: 0x40 is unknown and PREFERRED yields to OVERRIDE, which leaves 5.
    Control normalised = pb::adopt(mainControlCreate(W | PREF | OVER | 0x40));
    EXPECT_EQ(mainControlFlags(normalised.get()), W | OVER);
}

/* Seeded runs of random operations, replayed on the registry and compared with the model line by
   line. 1000 runs by default (a few seconds under the sanitizers); ZN_STRESS_FULL=1 runs 10^4. */
TEST(MainControlModelTest, SeededRunsMatchTheModel)
{
    // The first getenv guards atoi against a null pointer; values other than 1 keep the short run.
    const bool full = getenv("ZN_STRESS_FULL") && atoi(getenv("ZN_STRESS_FULL")) == 1;
    const int runs = full ? 10000 : 1000;
    // GoogleTest gives 0 here unless the tests are shuffled, so plain runs repeat the same
    // operations. The failure messages name the seed for a replay.
    const unsigned seed = ::testing::UnitTest::GetInstance()->random_seed();
    std::string out;
    ASSERT_EQ(pbtest::runArgv({"/usr/bin/python3", maintest::sourceDir() + "/test/main/main_control_model.py",
                               std::to_string(runs), std::to_string(seed)},
                              &out),
              0)
        << out;
    // An "end" line does not clear the slots: controls still in them carry over into the next run.
    Control slots[6];
    // The model counts versions from 0, so its number is added to the version found before the
    // first operation: base 40 and field 3 expect 43. The base holds for all runs together.
    const PB_INT base = csConfigVersion();
    int run = 0, lineNumber = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Counts over the whole output, "end" lines included, so a reported number is the line in
        // the model's output.
        lineNumber++;
        if (line == "end") {
            run++;
            continue;
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        // Operation, slot, flags, lock result, version and six slot states make 11 fields; the
        // check keeps f[5 + i] in range. getline yields no field after a final tab, so an empty
        // last slot needs its "-".
        ASSERT_EQ(f.size(), 11u) << line;
        // Read for each operation, so even one that uses no slot must carry a number here.
        const int slot = std::stoi(f[1]);
        if (f[0] == "create") {
            slots[slot] = pb::adopt(mainControlCreate(std::stoll(f[2])));
        } else if (f[0] == "release") {
            slots[slot].reset();
        } else if (f[0] == "lock") {
            ASSERT_EQ(main___ControlTryAcquireWriteLock(slots[slot].get()) ? "1" : "0", f[3])
                << "seed " << seed << " run " << run << " line " << lineNumber;
        } else if (f[0] == "unlock") {
            main___ControlReleaseWriteLock(slots[slot].get());
        } else {
            // Operation words not matched above count as a configuration change, which must show
            // in the version of the live controls.
            csConfigGather();
        }
        // All six slots are compared after each operation, because one operation can move several
        // controls: an unlock may demote the writer and promote the waiter.
        for (int i = 0; i < 6; i++) {
            const std::string expected = f[5 + i];
            const std::string actual = slots[i] ? std::to_string(mainControlState(slots[i].get())) : "-";
            ASSERT_EQ(actual, expected) << "seed " << seed << " run " << run << " line " << lineNumber << " slot " << i
                                        << ": " << line;
            if (slots[i]) {
                ASSERT_EQ(mainControlConfigVersion(slots[i].get()), base + std::stoll(f[4]))
                    << "seed " << seed << " run " << run << " line " << lineNumber;
            }
        }
    }
    // Output that is empty or cut short would pass the loop with few checks or none; counting the
    // "end" lines catches that.
    EXPECT_EQ(run, runs);
}

}  // namespace main_control_test
