/* The public scheduler client: forwards to its implementation with its scheduler. */
#include "cs/scheduler/cs_scheduler_client.h"

#include "pb/sys/pb_abort.h"
#include "cs/scheduler/cs_scheduler.h"
#include "cs/scheduler/cs_scheduler_client_private.h"

// Pairs an implementation object with a counted reference to the scheduler it reserves at. The
// implementation keeps no scheduler pointer of its own, so the calls that reserve, drop or halt
// pass client->scheduler along, while the tracing and signal calls need the implementation alone.
// Both references are gained at creation and given back when the object is freed.
struct csSchedulerClient {
    pbObj obj;
    csScheduler *scheduler;
    cs___SchedulerClientImp *imp;
};

namespace {

void schedulerClientFree(pbObj *obj)
{
    csSchedulerClient *client = csSchedulerClientFrom(obj);
    if (client->imp) {
        // Halting drops the reservation at the scheduler, whose slot table knows the
        // implementation only by its bare address. It has to come before both releases: a slot
        // left behind would name a freed object.
        cs___SchedulerClientImpHalt(client->imp, client->scheduler);
        cs___SchedulerClientImpRelease(client->imp);
    }
    if (client->scheduler) csSchedulerRelease(client->scheduler);
}

cs___SchedulerClientImp *clientImp(csSchedulerClient *client)
{
    PB_ASSERT(client);
    return client->imp;
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_SCHEDULER_CLIENT, csSchedulerClient, csSchedulerClient, schedulerClientFree, nullptr,
               nullptr);

extern "C" {

csSchedulerClient *csSchedulerClientCreate(csScheduler *scheduler, trAnchor *optionalAnchor)
{
    PB_ASSERT(scheduler);
    csSchedulerClient *client = csSchedulerClientCreateObj();
    // The client's own reference keeps the scheduler alive until schedulerClientFree() has halted
    // the implementation, even if the caller releases its reference right after creation.
    client->scheduler = csSchedulerRetain(scheduler);
    client->imp = cs___SchedulerClientImpCreate(scheduler, optionalAnchor);
    return client;
}

csScheduler *csSchedulerClientScheduler(csSchedulerClient *client)
{
    PB_ASSERT(client);
    // Hands out a new reference, which the caller must release.
    return csSchedulerRetain(client->scheduler);
}

void csSchedulerClientTraceCompleteAnchor(csSchedulerClient *client, trAnchor *anchor)
{
    cs___SchedulerClientImpTraceCompleteAnchor(clientImp(client), anchor);
}

void csSchedulerClientUpdateAddSignalable(csSchedulerClient *client, pbSignalable *signalable)
{
    cs___SchedulerClientImpUpdateAddSignalable(clientImp(client), signalable);
}

void csSchedulerclientUpdateDelSignalable(csSchedulerClient *client, pbSignalable *signalable)
{
    cs___SchedulerClientImpUpdateDelSignalable(clientImp(client), signalable);
}

PB_BOOL csSchedulerClientTrySchedule(csSchedulerClient *client, PB_INT flags, PB_INT milliseconds,
                                     PB_INT millisecondsEarlier, PB_INT millisecondsLater)
{
    // The call below reads client twice in one argument list, so the check has to stand before it.
    PB_ASSERT(client);
    return cs___SchedulerClientImpTrySchedule(client->imp, client->scheduler, flags, milliseconds,
                                              millisecondsEarlier, millisecondsLater);
}

void csSchedulerClientUnschedule(csSchedulerClient *client)
{
    PB_ASSERT(client);
    cs___SchedulerClientImpUnschedule(client->imp, client->scheduler);
}

PB_BOOL csSchedulerClientScheduled(csSchedulerClient *client)
{
    return cs___SchedulerClientImpScheduled(clientImp(client));
}

}  // extern "C"
