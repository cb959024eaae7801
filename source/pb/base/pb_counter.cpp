/* Counters: the barrier is blocked exactly while the value is above zero. Waiting happens on the
   barrier, outside the monitor. */
#include "pb/base/pb_counter.h"
#include "pb/base/pb_counter_private.h"

namespace {

void counterFree(pbObj *obj)
{
    pbCounter *ctr = (pbCounter *)obj;
    // Lets an operation still running on another thread finish first.
    pbMonitorEnter(ctr->monitor);
    pbMonitorLeave(ctr->monitor);
    pbMonitorRelease(ctr->monitor);
    pbBarrierRelease(ctr->barrier);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_COUNTER, pbCounter, pbCounter, counterFree, nullptr, nullptr);

extern "C" {

pbCounter *pbCounterCreate(void)
{
    pbCounter *ctr = pbCounterCreateObj();
    ctr->monitor = pbMonitorCreate();
    ctr->barrier = pbBarrierCreate(PB_FALSE);
    return ctr;
}

PB_INT pbCounterValue(pbCounter *ctr)
{
    PB_ASSERT(ctr);
    pb::MonitorGuard guard(ctr->monitor);
    return ctr->value;
}

void pbCounterIncrement(pbCounter *ctr)
{
    PB_ASSERT(ctr);
    pb::MonitorGuard guard(ctr->monitor);
    PB_ASSERT(ctr->value >= 0);
    PB_ASSERT(ctr->value < PB_INT_MAX);
    ctr->value++;
    pbBarrierBlock(ctr->barrier);
}

void pbCounterDecrement(pbCounter *ctr)
{
    PB_ASSERT(ctr);
    pb::MonitorGuard guard(ctr->monitor);
    PB_ASSERT(ctr->value > 0);
    if (--ctr->value == 0) pbBarrierUnblock(ctr->barrier);
}

void pbCounterWaitZero(pbCounter *ctr)
{
    PB_ASSERT(ctr);
    pbBarrierPass(ctr->barrier);
}

PB_BOOL pbCounterWaitZeroTimed(pbCounter *ctr, PB_INT millisec)
{
    PB_ASSERT(ctr);
    return pbBarrierPassTimed(ctr->barrier, millisec);
}

}  // extern "C"
