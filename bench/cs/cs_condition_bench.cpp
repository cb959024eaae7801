/* Conditions: creating and updating a ruleset evaluator over 10 to 1000 rules that read sixteen
   conditions' values; the time from a status item change to a condition's update signal, as
   percentiles; and counter tokens taken and dropped from 1 to 8 threads on one counter. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "cs/base/cs_options.h"
#include "cs/condition/cs_condition.h"
#include "cs/condition/cs_condition_ruleset_eval_private.h"
#include "cs/counter/cs_counter.h"
#include "cs/counter/cs_counter_token.h"
#include "cs/cs_module.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"
#include "cs/status/cs_status_reporter.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"

namespace {

// Times the cs API from the inside, with set-up kept out of the timed loops. The two evaluator
// cases share a fixture that fills the process-wide object table and builds a ruleset naming its
// entries, and that empties the table again when the case returns. The signal case builds its own
// condition and drives it through the process-wide module options, which it puts back afterwards.
// The counter case shares one counter among its threads through a file-level pointer that thread 0
// sets and clears.
pb::Ref<pbString> str(const std::string &s) { return pb::adopt(pbStringCreateFromCstr(s.c_str(), -1)); }

pb::Ref<csConditionRuleOperand> defaultOperand(const char *text)
{
    auto o = pb::adopt(csConditionRuleOperandCreate());
    csConditionRuleOperandSetDefaultValue(o.ptr(), str(text).get());
    return o;
}

/* Rule i: the value of condition "c<i mod 16>" equals true; the AND of them all. */
struct Rules {
    explicit Rules(long n)
    {
        cs___ObjectTableUpdateBegin();
        for (int i = 0; i < 16; i++) {
            auto opt = pb::adopt(csConditionOptionsCreate());
            conditions.push_back(pb::adopt(csConditionCreate(opt.get(), nullptr)));
            csObjectTableSet(pb::adopt(csObjectRecordCreate(str("c" + std::to_string(i)).get(),
                                                            csConditionObj(conditions.back().get())))
                                 .get());
        }
        cs___ObjectTableUpdateEnd();
        // One constant operand serves all n rules; operand A alone differs from rule to rule.
        auto b = defaultOperand("true");
        ruleset = pb::adopt(csConditionRulesetCreate());
        for (long i = 0; i < n; i++) {
            auto a = pb::adopt(csConditionRuleOperandCreate());
            // The names wrap around: 10 rules read c0 to c9, while 1000 rules read c0 to c7 63
            // times each and c8 to c15 62 times each.
            csConditionRuleOperandSetObjectName(a.ptr(), str("c" + std::to_string(i % 16)).get());
            csConditionRuleOperandSetStatusItemName(a.ptr(), str("csConditionValue").get());
            auto rule = pb::adopt(csConditionRuleCreate());
            csConditionRuleSetOperator(rule.ptr(), CS_CONDITION_RULE_OPERATOR_BOOL_EQ);
            csConditionRuleSetOperandA(rule.ptr(), a.get());
            csConditionRuleSetOperandB(rule.ptr(), b.get());
            csConditionRulesetAppendRule(ruleset.ptr(), rule.get());
        }
    }
    // The library may call a benchmark function several times to settle its iteration count, so
    // the names must be gone before the next fixture enters the same ones. This body runs before
    // the members are destroyed, so the conditions are still referenced while their records are
    // removed.
    ~Rules()
    {
        for (int i = 0; i < 16; i++) csObjectTableDelByName(str("c" + std::to_string(i)).get());
    }
    std::vector<pb::Ref<csCondition>> conditions;
    pb::Ref<csConditionRuleset> ruleset;
};

void BM_ConditionEvalCreate(benchmark::State &state)
{
    Rules rules(state.range(0));
    for (auto _ : state) {
        cs___ConditionRulesetEval *eval = cs___ConditionRulesetEvalCreate(rules.ruleset.get());
        benchmark::DoNotOptimize(eval);
        // Released by hand within the iteration, so the time covers both building and freeing an
        // evaluator.
        cs___ConditionRulesetEvalRelease(eval);
    }
    // Counts rules, not evaluators: 50 iterations over 1000 rules are 50000 items, which makes the
    // rates comparable across sizes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConditionEvalCreate)->Arg(10)->Arg(100)->Arg(1000);

void BM_ConditionEvalUpdate(benchmark::State &state)
{
    Rules rules(state.range(0));
    // Declared after the fixture and therefore released before it.
    auto eval = pb::adopt(cs___ConditionRulesetEvalCreate(rules.ruleset.get()));
    // Nothing changes a condition between rounds, so this is the cost of an update over unchanged
    // values.
    for (auto _ : state) benchmark::DoNotOptimize(cs___ConditionRulesetEvalUpdate(eval.get()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConditionEvalUpdate)->Arg(10)->Arg(100)->Arg(1000);

/* The module's maintenance mode flips; a condition (hold time 0) follows its status item. Each
   iteration is one flip until the condition's update signal; percentiles in microseconds. */
void BM_ConditionItemToSignal(benchmark::State &state)
{
    auto a = pb::adopt(csConditionRuleOperandCreate());
    csConditionRuleOperandSetModuleName(a.ptr(), str("cs").get());
    csConditionRuleOperandSetStatusItemName(a.ptr(), str("csMaintenanceModeActive").get());
    auto rule = pb::adopt(csConditionRuleCreate());
    csConditionRuleSetOperator(rule.ptr(), CS_CONDITION_RULE_OPERATOR_BOOL_EQ);
    csConditionRuleSetOperandA(rule.ptr(), a.get());
    csConditionRuleSetOperandB(rule.ptr(), defaultOperand("true").get());
    auto rs = pb::adopt(csConditionRulesetCreate());
    csConditionRulesetAppendRule(rs.ptr(), rule.get());
    auto opt = pb::adopt(csConditionOptionsCreate());
    csConditionOptionsSetRuleset(opt.ptr(), rs.get());
    csConditionOptionsSetOnHoldTime(opt.ptr(), 0);
    // Both hold times matter, as the flips alternate between on and off.
    csConditionOptionsSetOffHoldTime(opt.ptr(), 0);
    auto cond = pb::adopt(csConditionCreate(opt.get(), nullptr));
    auto original = pb::adopt(csModuleOptions());
    std::vector<double> micros;
    bool on = false;
    for (auto _ : state) {
        auto signal = pb::adopt(pbSignalCreate());
        auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
        // Registered before the flip: an update that came ahead of the registration could be
        // missed, and the wait below would block.
        csConditionUpdateAddSignalable(cond.get(), sigb.get());
        on = !on;
        auto next = pb::retain(original.get());
        csOptionsSetMaintenanceMode(next.ptr(), on);
        // The clock starts once the signal and options are ready, so the percentiles leave out
        // that preparation, though the benchmark's own time per iteration includes it.
        auto start = std::chrono::steady_clock::now();
        csModuleSetOptions(next.get());
        pbSignalWait(signal.get());
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    csModuleSetOptions(original.get());
    std::sort(micros.begin(), micros.end());
    // Needs the sorted samples and rounds the rank down: with 200 samples, q = 0.99 gives 0.99 *
    // 199 = 197.01, so index 197. No samples give 0.
    auto at = [&](double q) { return micros.empty() ? 0.0 : micros[(size_t)(q * (double)(micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p90_us"] = at(0.9);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = at(1.0);
}
// Real time, because CPU time would leave out what the thread spends blocked on the signal.
BENCHMARK(BM_ConditionItemToSignal)->UseRealTime();

csCounter *sharedCounter = nullptr;

void BM_CounterToken(benchmark::State &state)
{
    static pb::Ref<csStatusReporter> reporter;
    // The library holds all threads at the start of the loop until each has arrived, so the others
    // see the counter set here.
    if (state.thread_index() == 0) {
        reporter = pb::adopt(csStatusReporterCreate(nullptr));
        sharedCounter = csCounterCreateCstr(reporter.get(), "inUse", -1);
    }
    for (auto _ : state) {
        csCounterToken *token = csCounterTokenCreate(sharedCounter);
        benchmark::DoNotOptimize(token);
        csCounterTokenRelease(token);
    }
    state.SetItemsProcessed(state.iterations());
    // The loop's end is a barrier too, so no thread still takes a token when the counter goes.
    if (state.thread_index() == 0) {
        csCounterRelease(sharedCounter);
        sharedCounter = nullptr;
        reporter.reset();
    }
}
BENCHMARK(BM_CounterToken)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
