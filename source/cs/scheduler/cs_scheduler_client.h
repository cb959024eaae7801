/* Scheduler clients: ask a scheduler for a time some milliseconds ahead, with a tolerance before and
   after; the update signal fires when the granted time has come. A client holds its scheduler. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct trAnchor trAnchor;
typedef struct csScheduler csScheduler;
typedef struct csSchedulerClient csSchedulerClient;

csSchedulerClient *csSchedulerClientCreate(csScheduler *scheduler, trAnchor *optionalAnchor);
csScheduler *csSchedulerClientScheduler(csSchedulerClient *client);
void csSchedulerClientTraceCompleteAnchor(csSchedulerClient *client, trAnchor *anchor);
void csSchedulerClientUpdateAddSignalable(csSchedulerClient *client, pbSignalable *signalable);
/* The lower-case c is the system's name. */
void csSchedulerclientUpdateDelSignalable(csSchedulerClient *client, pbSignalable *signalable);

/* Gives up the client's reservation, then asks for the time milliseconds ahead within
   [-millisecondsEarlier, +millisecondsLater]; true with the timer set to the granted time. */
PB_BOOL csSchedulerClientTrySchedule(csSchedulerClient *client, PB_INT flags, PB_INT milliseconds,
                                     PB_INT millisecondsEarlier, PB_INT millisecondsLater);
void csSchedulerClientUnschedule(csSchedulerClient *client);
PB_BOOL csSchedulerClientScheduled(csSchedulerClient *client);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_SCHEDULER_CLIENT, csSchedulerClient, csSchedulerClient);
