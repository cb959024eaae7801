/* Statistics groups. */
#include "pb/exec/pb_process_statistics_group.h"
#include "pb/exec/pb_process_statistics_group_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"

// Sums up statistics intervals and derives averages from the sums. Accumulate is the one function
// that changes an existing group, and it works on a private copy when the group is shared. Groups
// built from given values, whether copied or restored, pass through
// pb___ProcessStatisticsGroupCreate, which aborts on a broken rule; restoring therefore tests the
// same rules first and returns null instead. The rule to keep throughout is that no value is
// negative and no maximum exceeds its total. Averages are computed on request and never stored.
struct pbProcessStatisticsGroup {
    pbObj obj;
    // Counts intervals, not runs: an interval with 0 executions still adds 1 here.
    PB_INT count;
    PB_INT executions;
    PB_INT latencyTotal;
    PB_INT latencyMax;
    PB_INT runtimeTotal;
    PB_INT runtimeMax;
};

// No free function is given, since the fields are plain integers and own nothing.
PB_TYPE_DEFINE(pb, PB_PROCESS_STATISTICS_GROUP, pbProcessStatisticsGroup, pbProcessStatisticsGroup, nullptr,
               nullptr, nullptr);

namespace {

/* The store keys in field order. */
constexpr const char *kKeys[6] = {"count", "executions", "latencyTotal", "latencyMax", "runtimeTotal", "runtimeMax"};

// The test avoids a division by zero for a group without runs. Example: a total of 17 over 5
// executions gives 3.
PB_INT average(PB_INT total, PB_INT executions) { return executions > 0 ? total / executions : 0; }

}  // namespace

extern "C" {

// Relies on the object creation to hand back zeroed fields; an empty group has every sum and
// maximum at 0.
pbProcessStatisticsGroup *pbProcessStatisticsGroupCreate(void) { return pbProcessStatisticsGroupCreateObj(); }

pbProcessStatisticsGroup *pb___ProcessStatisticsGroupCreate(PB_INT count, PB_INT executions, PB_INT latencyTotal,
                                                            PB_INT latencyMax, PB_INT runtimeTotal,
                                                            PB_INT runtimeMax)
{
    PB_ASSERT(count >= 0);
    PB_ASSERT(executions >= 0);
    PB_ASSERT(latencyTotal >= 0);
    PB_ASSERT(latencyMax >= 0 && latencyMax <= latencyTotal);
    PB_ASSERT(runtimeTotal >= 0);
    PB_ASSERT(runtimeMax >= 0 && runtimeMax <= runtimeTotal);
    pbProcessStatisticsGroup *group = pbProcessStatisticsGroupCreateObj();
    group->count = count;
    group->executions = executions;
    group->latencyTotal = latencyTotal;
    group->latencyMax = latencyMax;
    group->runtimeTotal = runtimeTotal;
    group->runtimeMax = runtimeMax;
    return group;
}

pbProcessStatisticsGroup *pbProcessStatisticsGroupCreateFrom(pbProcessStatisticsGroup *source)
{
    PB_ASSERT(source);
    return pb___ProcessStatisticsGroupCreate(source->count, source->executions, source->latencyTotal,
                                             source->latencyMax, source->runtimeTotal, source->runtimeMax);
}

pbStore *pbProcessStatisticsGroupStore(pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    // The order must match kKeys, as the loop pairs them by index; the restore relies on the same
    // order for v.
    const PB_INT values[6] = {group->count,      group->executions,   group->latencyTotal,
                              group->latencyMax, group->runtimeTotal, group->runtimeMax};
    auto store = pb::adopt(pbStoreCreate());
    for (int i = 0; i < 6; i++) pbStoreSetValueIntCstr(store.ptr(), kKeys[i], -1, values[i]);
    return store.release();
}

pbProcessStatisticsGroup *pbProcessStatisticsGroupTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    PB_INT v[6];
    for (int i = 0; i < 6; i++)
        if (!pbStoreValueIntCstr(store, &v[i], kKeys[i], -1) || v[i] < 0) return nullptr;
    // Here v[2] and v[3] are the latency total and maximum, v[4] and v[5] those of the run time. A
    // stored latencyTotal of 50 with a latencyMax of 60 is refused, where the create call would
    // abort.
    if (v[3] > v[2] || v[5] > v[4]) return nullptr;
    return pb___ProcessStatisticsGroupCreate(v[0], v[1], v[2], v[3], v[4], v[5]);
}

PB_INT pbProcessStatisticsGroupCount(pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    return group->count;
}

PB_INT pbProcessStatisticsGroupExecutions(pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    return group->executions;
}

PB_INT pbProcessStatisticsGroupLatencyTotal(pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    return group->latencyTotal;
}

PB_INT pbProcessStatisticsGroupLatencyMax(pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    return group->latencyMax;
}

PB_INT pbProcessStatisticsGroupRuntimeTotal(pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    return group->runtimeTotal;
}

PB_INT pbProcessStatisticsGroupRuntimeMax(pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    return group->runtimeMax;
}

PB_INT pbProcessStatisticsGroupLatencyAverage(pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    return average(group->latencyTotal, group->executions);
}

PB_INT pbProcessStatisticsGroupRuntimeAverage(pbProcessStatisticsGroup *group)
{
    PB_ASSERT(group);
    return average(group->runtimeTotal, group->executions);
}

// Example: a group with count 2, latencyTotal 100 and latencyMax 40 takes an interval with total
// 70 and maximum 60, and ends with count 3, total 170 and maximum 60.
void pbProcessStatisticsGroupAccumulate(pbProcessStatisticsGroup **group, pbProcessStatisticsInterval *interval)
{
    PB_ASSERT(group);
    PB_ASSERT(*group);
    PB_ASSERT(interval);
    pbProcessStatisticsGroup *g = pb::makePrivate(group, pbProcessStatisticsGroupCreateFrom);
    // At PB_INT_MAX the sums stay there instead of wrapping to negative values, which a later copy
    // or restore would reject.
    g->count = pbIntAddSaturating(g->count, 1);
    g->executions = pbIntAddSaturating(g->executions, pbProcessStatisticsIntervalExecutions(interval));
    g->latencyTotal = pbIntAddSaturating(g->latencyTotal, pbProcessStatisticsIntervalLatencyTotal(interval));
    g->runtimeTotal = pbIntAddSaturating(g->runtimeTotal, pbProcessStatisticsIntervalRuntimeTotal(interval));
    const PB_INT latencyMax = pbProcessStatisticsIntervalLatencyMax(interval);
    // The maximum stays within the total: the interval's maximum is at most its own total, which
    // was just added to a total that is not negative.
    if (latencyMax > g->latencyMax) g->latencyMax = latencyMax;
    const PB_INT runtimeMax = pbProcessStatisticsIntervalRuntimeMax(interval);
    if (runtimeMax > g->runtimeMax) g->runtimeMax = runtimeMax;
}

}  // extern "C"
