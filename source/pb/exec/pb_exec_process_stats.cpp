/* Execution counters. */
#include "pb/exec/pb_exec_process_stats.h"
#include "pb/exec/pb_exec_process_stats_private.h"

#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

extern "C" {

// Folds the times of single runs into totals and maxima, and merges one set of counters into
// another. A reset set is all zeros, a valid start because the times added are never negative.
// Nothing here locks, so counters shared between threads need the caller's lock.
void pb___ExecProcessStatsReset(pb___ExecProcessStats *stats)
{
    PB_ASSERT(stats);
    *stats = pb___ExecProcessStats{};
}

void pb___ExecProcessStatsUpdate(pb___ExecProcessStats *stats, PB_INT latency, PB_INT runtime)
{
    PB_ASSERT(stats);
    PB_ASSERT(latency >= 0);
    PB_ASSERT(runtime >= 0);
    stats->executions = pbIntAddSaturating(stats->executions, 1);
    stats->latencyTotal = pbIntAddSaturating(stats->latencyTotal, latency);
    if (latency > stats->latencyMax) stats->latencyMax = latency;
    stats->runtimeTotal = pbIntAddSaturating(stats->runtimeTotal, runtime);
    if (runtime > stats->runtimeMax) stats->runtimeMax = runtime;
}

void pb___ExecProcessStatsAccumulate(pb___ExecProcessStats *stats, const pb___ExecProcessStats *other)
{
    PB_ASSERT(stats);
    PB_ASSERT(other);
    // Totals add up while maxima compare: latency total 14, maximum 9 merged with total 4, maximum
    // 4 gives 18 and 9.
    stats->executions = pbIntAddSaturating(stats->executions, other->executions);
    stats->latencyTotal = pbIntAddSaturating(stats->latencyTotal, other->latencyTotal);
    if (other->latencyMax > stats->latencyMax) stats->latencyMax = other->latencyMax;
    stats->runtimeTotal = pbIntAddSaturating(stats->runtimeTotal, other->runtimeTotal);
    if (other->runtimeMax > stats->runtimeMax) stats->runtimeMax = other->runtimeMax;
}

}  // extern "C"
