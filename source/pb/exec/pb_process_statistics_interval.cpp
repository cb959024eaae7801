/* Statistics intervals. */
#include "pb/exec/pb_process_statistics_interval.h"
#include "pb/exec/pb_process_statistics_interval_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"

// Holds the counters of one process over a span of time, between two timestamps, and derives
// averages and a rate from them. An interval comes from separate values, from a stats record or
// from a store, and each way ends in pb___ProcessStatisticsIntervalCreate, which aborts on a
// negative value or a maximum above its total. Nothing here changes an interval once it is filled,
// so there is no copy function. Groups read it through the getters when they accumulate.
struct pbProcessStatisticsInterval {
    pbObj obj;
    PB_INT beginTimestamp;
    PB_INT endTimestamp;
    PB_INT executions;
    PB_INT latencyTotal;
    PB_INT latencyMax;
    PB_INT runtimeTotal;
    PB_INT runtimeMax;
};

// No free function is given, since the fields are plain integers and own nothing.
PB_TYPE_DEFINE(pb, PB_PROCESS_STATISTICS_INTERVAL, pbProcessStatisticsInterval, pbProcessStatisticsInterval,
               nullptr, nullptr, nullptr);

namespace {

/* The store keys in field order. */
constexpr const char *kIntervalKeys[7] = {"beginTimestamp", "endTimestamp", "executions", "latencyTotal",
                                  "latencyMax",     "runtimeTotal", "runtimeMax"};

// Repeats the rules of the create function as a test, so that a restore can refuse bad data
// without an abort. The indices follow kIntervalKeys: v[3] and v[4] are the latency total and
// maximum, v[5] and v[6] those of the run time. How the two timestamps relate to each other is not
// compared.
bool valuesOk(const PB_INT (&v)[7])
{
    for (PB_INT x : v)
        if (x < 0) return false;
    return v[4] <= v[3] && v[6] <= v[5];
}

// Without executions the result is 0 rather than a division by zero; otherwise the fraction is cut
// off, so 29 over 10 gives 2.
PB_INT intervalAverage(PB_INT total, PB_INT executions) { return executions > 0 ? total / executions : 0; }

}  // namespace

extern "C" {

pbProcessStatisticsInterval *pb___ProcessStatisticsIntervalCreate(PB_INT beginTimestamp, PB_INT endTimestamp,
                                                                  PB_INT executions, PB_INT latencyTotal,
                                                                  PB_INT latencyMax, PB_INT runtimeTotal,
                                                                  PB_INT runtimeMax)
{
    PB_ASSERT(beginTimestamp >= 0);
    PB_ASSERT(endTimestamp >= 0);
    PB_ASSERT(executions >= 0);
    PB_ASSERT(latencyTotal >= 0);
    PB_ASSERT(latencyMax >= 0 && latencyMax <= latencyTotal);
    PB_ASSERT(runtimeTotal >= 0);
    PB_ASSERT(runtimeMax >= 0 && runtimeMax <= runtimeTotal);
    pbProcessStatisticsInterval *interval = pbProcessStatisticsIntervalCreateObj();
    interval->beginTimestamp = beginTimestamp;
    interval->endTimestamp = endTimestamp;
    interval->executions = executions;
    interval->latencyTotal = latencyTotal;
    interval->latencyMax = latencyMax;
    interval->runtimeTotal = runtimeTotal;
    interval->runtimeMax = runtimeMax;
    return interval;
}

// Copies the counters out, so the interval does not depend on stats afterwards. No lock is taken
// here: the caller has to keep the record from changing during the call, or a maximum could be
// read that does not fit its total, which aborts.
pbProcessStatisticsInterval *pb___ProcessStatisticsIntervalCreateWithStats(PB_INT beginTimestamp,
                                                                           PB_INT endTimestamp,
                                                                           const pb___ExecProcessStats *stats)
{
    PB_ASSERT(stats);
    return pb___ProcessStatisticsIntervalCreate(beginTimestamp, endTimestamp, stats->executions, stats->latencyTotal,
                                                stats->latencyMax, stats->runtimeTotal, stats->runtimeMax);
}

pbStore *pbProcessStatisticsIntervalStore(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    // The order must match kIntervalKeys, which the loop pairs with these values by index.
    const PB_INT values[7] = {interval->beginTimestamp, interval->endTimestamp, interval->executions,
                              interval->latencyTotal,   interval->latencyMax,   interval->runtimeTotal,
                              interval->runtimeMax};
    auto store = pb::adopt(pbStoreCreate());
    for (int i = 0; i < 7; i++) pbStoreSetValueIntCstr(store.ptr(), kIntervalKeys[i], -1, values[i]);
    return store.release();
}

// All seven keys are required. Every value is read before valuesOk runs, because its rules compare
// fields with each other.
pbProcessStatisticsInterval *pbProcessStatisticsIntervalTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    PB_INT v[7];
    for (int i = 0; i < 7; i++)
        if (!pbStoreValueIntCstr(store, &v[i], kIntervalKeys[i], -1)) return nullptr;
    if (!valuesOk(v)) return nullptr;
    return pb___ProcessStatisticsIntervalCreate(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}

PB_INT pbProcessStatisticsIntervalBeginTimestamp(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    return interval->beginTimestamp;
}

PB_INT pbProcessStatisticsIntervalEndTimestamp(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    return interval->endTimestamp;
}

PB_INT pbProcessStatisticsIntervalExecutions(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    return interval->executions;
}

PB_INT pbProcessStatisticsIntervalLatencyTotal(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    return interval->latencyTotal;
}

PB_INT pbProcessStatisticsIntervalLatencyMax(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    return interval->latencyMax;
}

PB_INT pbProcessStatisticsIntervalRuntimeTotal(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    return interval->runtimeTotal;
}

PB_INT pbProcessStatisticsIntervalRuntimeMax(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    return interval->runtimeMax;
}

PB_INT pbProcessStatisticsIntervalLatencyAverage(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    return intervalAverage(interval->latencyTotal, interval->executions);
}

PB_INT pbProcessStatisticsIntervalRuntimeAverage(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    return intervalAverage(interval->runtimeTotal, interval->executions);
}

// Gives the rate as a whole number, taking 1000 units of timestamp difference as one second.
PB_INT pbProcessStatisticsIntervalExecutionsPerSecond(pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(interval);
    const PB_INT duration = pbTimestampDiff(interval->endTimestamp, interval->beginTimestamp);
    // Below one second the plain count is returned, so a short span is not scaled up: 3 executions
    // in 200 give 3, not 15. The same test keeps a duration of 0 or less away from the division.
    if (duration < 1000) return interval->executions;
    // Multiplying before dividing keeps rates that would be lost the other way round. For 30
    // executions in a duration of 2000 this is (30000 + 500) / 2000, which gives 15. The
    // saturating steps cap a huge count at the largest value instead of letting it overflow.
    return pbIntAddSaturating(pbIntMulSaturating(interval->executions, 1000), 500) / duration;
}

}  // extern "C"
