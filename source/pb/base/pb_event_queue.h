/* Event queues: a first-in-first-out queue of distinct event objects whose alert is set while
   the queue holds events. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"

PB_EXTERN_C_BEGIN

typedef struct pbEventQueue pbEventQueue;

pbEventQueue *pbEventQueueCreate(void);
/* Appends evt unless an equal object is queued. */
void pbEventQueueWriteEvent(pbEventQueue *eq, pbObj *evt);
/* The oldest event (the caller owns it), or null when the queue is empty. */
pbObj *pbEventQueueReadEvent(pbEventQueue *eq);
void pbEventQueueReadEventAddAlertable(pbEventQueue *eq, pbAlertable *alb);
void pbEventQueueReadEventDelAlertable(pbEventQueue *eq, pbAlertable *alb);
pbAlertable *pbEventQueueCreateAlertable(pbEventQueue *eq, pbObj *evt);
pbSignalable *pbEventQueueCreateSignalable(pbEventQueue *eq, pbObj *evt);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_EVENT_QUEUE, pbEventQueue, pbEventQueue);
