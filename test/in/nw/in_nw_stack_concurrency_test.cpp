/* Two NW stacks on one fake interface, reconfigured by two threads while two more flip their
   conditions: the stack's lock is taken before the interface's, never the other way round.
   Sized to run in about a second under the sanitizers; raise kRounds to run it longer. */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cs/condition/cs_condition.h"
#include "cs/condition/cs_condition_options.h"
#include "cs/condition/cs_condition_ruleset.h"
#include "cs/condition/cs_condition_ruleset_operator.h"
#include "in/nw/in_nw_stack.h"
#include "in_nw_test_support.h"
#include "../in_test_support.h"

namespace in_nw_stack_concurrency_test {

namespace {

// Rounds for each of the four threads, so 400 option changes and 400 condition flips in all.
constexpr int kRounds = 200;

// The rulesets stay empty: AND over no rules holds, OR over none does not. The value therefore
// depends on the operator alone.
pb::Ref<struct csConditionOptions> conditionOf(bool value)
{
    auto options = pb::adopt(csConditionOptionsCreate());
    auto ruleset = pb::adopt(csConditionRulesetCreate());
    csConditionRulesetSetOperator(ruleset.ptr(),
                                  value ? CS_CONDITION_RULESET_OPERATOR_AND : CS_CONDITION_RULESET_OPERATOR_OR);
    csConditionOptionsSetRuleset(options.ptr(), ruleset.get());
    return options;
}

pb::Ref<inNwOptions> options(const char *address, bool status, csCondition *condition)
{
    auto opt = pb::adopt(inNwOptionsCreate());
    // Every stack names the same interface, which is what makes their passes meet on one interface
    // lock.
    inNwOptionsSetInterfaceIdentifier(opt.ptr(), intest::str("eth0").get());
    inNwOptionsSetStatus(opt.ptr(), status);
    inNwOptionsSetLayer3UnicastAddress(opt.ptr(), intest::address(address).get());
    inNwOptionsSetCsCondition(opt.ptr(), condition);
    return opt;
}

class InNwStackConcurrencyTest : public intest::nw::SeamTest {
protected:
    void SetUp() override
    {
        intest::nw::SeamTest::SetUp();
        // Installed after the base fixture is set up and removed before it is torn down, in
        // reverse order.
        intest::nw::changes().install();
    }
    void TearDown() override
    {
        intest::nw::changes().uninstall();
        intest::nw::SeamTest::TearDown();
    }
};

TEST_F(InNwStackConcurrencyTest, ReconfigureWhileConditionsFlip)
{
    intest::nw::FakeInterface eth0;
    eth0.name = "eth0";
    // Starts down, so that a stack asking for the status has something to change.
    eth0.up = false;
    use({eth0});
    pb::Ref<csCondition> conditions[2] = {pb::adopt(csConditionCreate(conditionOf(true).get(), nullptr)),
                                          pb::adopt(csConditionCreate(conditionOf(true).get(), nullptr))};
    pb::Ref<inNwStack> stacks[2] = {
        pb::adopt(inNwStackCreate(options("192.0.2.5", true, conditions[0].get()).get(), nullptr)),
        pb::adopt(inNwStackCreate(options("192.0.2.6", false, conditions[1].get()).get(), nullptr))};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++) {
        // t is captured by value because the loop goes on changing it; the arrays are captured by
        // reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Address and status change with different periods, so the combinations repeat every
            // six rounds: round 0 is .5 with status, 1 is .7 without, 3 is .7 with. Both stacks
            // run the same sequence and can want the same address at once.
            for (int i = 0; i < kRounds; i++)
                inNwStackSetOptions(stacks[t].get(),
                                    options(i % 2 ? "192.0.2.7" : "192.0.2.5", i % 3 == 0, conditions[t].get()).get());
        });
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; i++) {
                csConditionSetOptions(conditions[t].get(), conditionOf(i % 2 == 0).get());
                // Only the access matters: the state is read while the other thread replaces the
                // options.
                auto state = pb::adopt(inNwStackGetState(stacks[t].get()));
                (void)inNwStackStateHasInterface(state.get());
            }
        });
    }
    for (auto &thread : threads) thread.join();
    // The last round, 199, is odd and leaves both conditions false. The stacks must still have
    // their interface, so being bound does not depend on the condition.
    for (auto &stack : stacks) EXPECT_TRUE(inNwStackStateHasInterface(pb::adopt(inNwStackGetState(stack.get())).get()));
}

}  // namespace

}  // namespace in_nw_stack_concurrency_test
