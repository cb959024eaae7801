/* Event queue implementations. Events are written under the monitor, but the alert is set after
   the monitor is left, so an alertable's target never runs under it. */
#include "pb/base/pb_event_queue_private.h"

#include <utility>

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_obj_set_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

namespace {

/* First-in-first-out ring of events; it holds one reference to each. */
struct Fifo {
    pbObj **items;
    PB_INT head;
    PB_INT length;
    PB_INT capacity;
};

void fifoPush(Fifo *fifo, pbObj *obj)
{
    if (fifo->length == fifo->capacity) {
        PB_INT capacity = fifo->capacity ? fifo->capacity * 2 : 8;
        auto **items = (pbObj **)pbMemAllocN(capacity, sizeof(pbObj *));
        for (PB_INT i = 0; i < fifo->length; i++) items[i] = fifo->items[(fifo->head + i) % fifo->capacity];
        pbMemFree(fifo->items);
        *fifo = Fifo{items, 0, fifo->length, capacity};
    }
    fifo->items[(fifo->head + fifo->length) % fifo->capacity] = obj;
    fifo->length++;
}

pbObj *fifoPop(Fifo *fifo)
{
    pbObj *obj = fifo->items[fifo->head];
    fifo->head = (fifo->head + 1) % fifo->capacity;
    fifo->length--;
    return obj;
}

}  // namespace

struct pb___EventQueueImplementation {
    pbObj obj;
    pbMonitor *monitor;
    int32_t halted;
    pbAlert *alert;
    pb::ObjSet members;
    Fifo queue;
};

namespace {

void impFree(pbObj *obj)
{
    auto *imp = (pb___EventQueueImplementation *)obj;
    PB_ASSERT(imp->halted);
    pbMonitorRelease(imp->monitor);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB___EVENT_QUEUE_IMP, pb___EventQueueImp, pb___EventQueueImplementation, impFree, nullptr, nullptr);

extern "C" {

pb___EventQueueImplementation *pb___EventQueueImpCreate(void)
{
    auto *imp = pb___EventQueueImpCreateObj();
    imp->monitor = pbMonitorCreate();
    imp->alert = pbAlertCreate();
    imp->members = pb::ObjSet{};
    imp->queue = Fifo{nullptr, 0, 0, 0};
    return imp;
}

void pb___EventQueueImpHalt(pb___EventQueueImplementation *imp)
{
    PB_ASSERT(imp);
    pbAlert *alert;
    Fifo queue;
    pb::ObjSet members;
    {
        pb::MonitorGuard guard(imp->monitor);
        PB_ASSERT(!imp->halted);
        imp->halted = 1;
        alert = std::exchange(imp->alert, nullptr);
        queue = std::exchange(imp->queue, Fifo{nullptr, 0, 0, 0});
        members = std::exchange(imp->members, pb::ObjSet{});
    }
    // Events may be the last references to objects that take locks of their own when freed.
    pbAlertRelease(alert);
    while (queue.length) pbObjRelease(fifoPop(&queue));
    pbMemFree(queue.items);
    pb::objSetFinalize(&members);
}

void pb___EventQueueImpWriteEvent(pb___EventQueueImplementation *imp, pbObj *evt)
{
    PB_ASSERT(imp);
    PB_ASSERT(evt);
    pb::Ref<pbAlert> alert;
    {
        pb::MonitorGuard guard(imp->monitor);
        if (imp->halted || !pb::objSetInsert(&imp->members, evt)) return;
        fifoPush(&imp->queue, pbObjRetain(evt));
        if (imp->queue.length == 1) alert = pb::retain(imp->alert);
    }
    if (alert) pbAlertSet(alert.get());
}

pbObj *pb___EventQueueImpReadEvent(pb___EventQueueImplementation *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    PB_ASSERT(!imp->halted);
    if (imp->queue.length == 0) return nullptr;
    pbObj *evt = fifoPop(&imp->queue);
    pb::objSetRemove(&imp->members, evt);
    if (imp->queue.length == 0) pbAlertUnset(imp->alert);
    return evt;
}

/* The queue's alert, retained; registering happens outside the monitor. */
static pbAlert *readAlert(pb___EventQueueImplementation *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    PB_ASSERT(!imp->halted);
    return pbAlertRetain(imp->alert);
}

void pb___EventQueueImpReadEventAddAlertable(pb___EventQueueImplementation *imp, pbAlertable *alb)
{
    PB_ASSERT(imp);
    PB_ASSERT(alb);
    auto alert = pb::adopt(readAlert(imp));
    pbAlertAddAlertable(alert.get(), alb);
}

void pb___EventQueueImpReadEventDelAlertable(pb___EventQueueImplementation *imp, pbAlertable *alb)
{
    PB_ASSERT(imp);
    PB_ASSERT(alb);
    // Outside the monitor too: an alertable of this alert may write into this very queue.
    auto alert = pb::adopt(readAlert(imp));
    pbAlertDelAlertable(alert.get(), alb);
}

}  // extern "C"
