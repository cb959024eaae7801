/* The line queue: an array of references with a head, so that a take costs O(1); the taken
   slots are reused once the head passes half the array, and an emptied large array goes back,
   so a queue that waits idle holds no memory of a burst. */
#include "zna_admin/execute/zna_admin_execute_line_queue_private.h"

#include <string.h>

#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

struct znaAdmin___ExecuteLineQueue {
    pbObj obj;
    pbMonitor *monitor;
    pbAlert *alert;
    pbString **items;
    PB_INT head;  // items before it were taken
    PB_INT tail;
    PB_INT capacity;
};

namespace {

constexpr PB_INT kKeptCapacity = 1024;

void lineQueueFree(pbObj *obj)
{
    auto *queue = znaAdmin___ExecuteLineQueueFrom(obj);
    for (PB_INT i = queue->head; i < queue->tail; i++) pbStringRelease(queue->items[i]);
    pbMemFree(queue->items);
    pb::replace(&queue->alert, nullptr);
    pb::replace(&queue->monitor, nullptr);
}

/* Room for count more lines at the tail. */
void makeRoom(znaAdmin___ExecuteLineQueue *queue, PB_INT count)
{
    if (queue->tail + count <= queue->capacity) return;
    const PB_INT waiting = queue->tail - queue->head;
    if (queue->head > 0 && waiting + count <= queue->capacity / 2) {
        memmove(queue->items, queue->items + queue->head, (size_t)waiting * sizeof *queue->items);
    } else {
        PB_INT capacity = queue->capacity < 64 ? 64 : queue->capacity;
        while (capacity < waiting + count) capacity *= 2;
        auto *items = (pbString **)pbMemAllocN(capacity, sizeof *queue->items);
        if (waiting > 0) memcpy(items, queue->items + queue->head, (size_t)waiting * sizeof *queue->items);
        pbMemFree(queue->items);
        queue->items = items;
        queue->capacity = capacity;
    }
    queue->head = 0;
    queue->tail = waiting;
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___EXECUTE_LINE_QUEUE, znaAdmin___ExecuteLineQueue, znaAdmin___ExecuteLineQueue,
               lineQueueFree, nullptr, nullptr);

extern "C" {

znaAdmin___ExecuteLineQueue *znaAdmin___ExecuteLineQueueCreate(void)
{
    auto *queue = znaAdmin___ExecuteLineQueueCreateObj();
    queue->monitor = pbMonitorCreate();
    queue->alert = pbAlertCreate();
    return queue;
}

void znaAdmin___ExecuteLineQueueAppend(znaAdmin___ExecuteLineQueue *queue, pbString *line)
{
    PB_ASSERT(line);
    pbString *adopted = pbStringRetain(line);
    znaAdmin___ExecuteLineQueueAppendAdopted(queue, &adopted, 1);
}

void znaAdmin___ExecuteLineQueueAppendAdopted(znaAdmin___ExecuteLineQueue *queue, pbString *const *lines,
                                             PB_INT count)
{
    PB_ASSERT(queue);
    PB_ASSERT(count >= 0);
    if (count == 0) return;
    pb::MonitorGuard guard(queue->monitor);
    makeRoom(queue, count);
    memcpy(queue->items + queue->tail, lines, (size_t)count * sizeof *lines);
    queue->tail += count;
    pbAlertSet(queue->alert);
}

pbString *znaAdmin___ExecuteLineQueueTake(znaAdmin___ExecuteLineQueue *queue)
{
    PB_ASSERT(queue);
    pb::MonitorGuard guard(queue->monitor);
    if (queue->head == queue->tail) return nullptr;
    pbString *line = queue->items[queue->head++];
    if (queue->head == queue->tail) {
        queue->head = queue->tail = 0;
        if (queue->capacity > kKeptCapacity) {
            pbMemFree(queue->items);
            queue->items = nullptr;
            queue->capacity = 0;
        }
        pbAlertUnset(queue->alert);
    }
    return line;
}

pbAlert *znaAdmin___ExecuteLineQueueAlert(znaAdmin___ExecuteLineQueue *queue)
{
    PB_ASSERT(queue);
    return pbAlertRetain(queue->alert);
}

}  // extern "C"
