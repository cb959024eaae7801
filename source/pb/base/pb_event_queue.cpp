/* Event queues: the public object holds the implementation that targets write into; freeing it
   halts the implementation. */
#include "pb/base/pb_event_queue.h"

#include "pb/base/pb_event_queue_private.h"

// Wraps a shared implementation so that writers can outlive the public queue object. Reads, writes
// and alertable registration are passed straight to the implementation after argument checks. When
// the public object is freed, targets still holding the implementation can go on writing to it,
// but those events are dropped.
struct pbEventQueue {
    pbObj obj;
    pb___EventQueueImplementation *imp;
};

namespace {

void eventQueueFree(pbObj *obj)
{
    pbEventQueue *eq = (pbEventQueue *)obj;
    // Must come before the release: the implementation asserts on being freed that it was halted.
    pb___EventQueueImpHalt(eq->imp);
    pb___EventQueueImpRelease(eq->imp);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_EVENT_QUEUE, pbEventQueue, pbEventQueue, eventQueueFree, nullptr, nullptr);

extern "C" {

pbEventQueue *pbEventQueueCreate(void)
{
    pbEventQueue *eq = pbEventQueueCreateObj();
    eq->imp = pb___EventQueueImpCreate();
    return eq;
}

pb___EventQueueImplementation *pb___EventQueueImp(pbEventQueue *eq)
{
    PB_ASSERT(eq);
    // The caller owns this reference and must release it; it keeps the implementation alive
    // independently of eq.
    return pb___EventQueueImpRetain(eq->imp);
}

void pbEventQueueWriteEvent(pbEventQueue *eq, pbObj *evt)
{
    PB_ASSERT(eq);
    PB_ASSERT(evt);
    pb___EventQueueImpWriteEvent(eq->imp, evt);
}

pbObj *pbEventQueueReadEvent(pbEventQueue *eq)
{
    PB_ASSERT(eq);
    return pb___EventQueueImpReadEvent(eq->imp);
}

void pbEventQueueReadEventAddAlertable(pbEventQueue *eq, pbAlertable *alb)
{
    PB_ASSERT(eq);
    PB_ASSERT(alb);
    pb___EventQueueImpReadEventAddAlertable(eq->imp, alb);
}

void pbEventQueueReadEventDelAlertable(pbEventQueue *eq, pbAlertable *alb)
{
    PB_ASSERT(eq);
    PB_ASSERT(alb);
    pb___EventQueueImpReadEventDelAlertable(eq->imp, alb);
}

pbAlertable *pbEventQueueCreateAlertable(pbEventQueue *eq, pbObj *evt) { return pbAlertableCreateWithEventQueue(eq, evt); }

pbSignalable *pbEventQueueCreateSignalable(pbEventQueue *eq, pbObj *evt) { return pbSignalableCreateWithEventQueue(eq, evt); }

}  // extern "C"
