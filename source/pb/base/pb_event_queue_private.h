/* The implementation object of an event queue. Targets write into it; freeing the
   public queue halts it, after which writes have no effect. */
#pragma once

#include "pb/base/pb_event_queue.h"

PB_EXTERN_C_BEGIN

typedef struct pb___EventQueueImplementation pb___EventQueueImplementation;

pb___EventQueueImplementation *pb___EventQueueImpCreate(void);
void pb___EventQueueImpHalt(pb___EventQueueImplementation *imp);
void pb___EventQueueImpWriteEvent(pb___EventQueueImplementation *imp, pbObj *evt);
pbObj *pb___EventQueueImpReadEvent(pb___EventQueueImplementation *imp);
void pb___EventQueueImpReadEventAddAlertable(pb___EventQueueImplementation *imp, pbAlertable *alb);
void pb___EventQueueImpReadEventDelAlertable(pb___EventQueueImplementation *imp, pbAlertable *alb);

/* The implementation of a public queue, retained. */
pb___EventQueueImplementation *pb___EventQueueImp(pbEventQueue *eq);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB___EVENT_QUEUE_IMP, pb___EventQueueImp, pb___EventQueueImplementation);
