/* The line queue keeps the waiting lines' text, one after the other, in blocks of characters and
   their lengths in an array with a head, and makes a line's string when it is taken. So a
   command's output costs no allocation per line on the reading thread, and the taker's string
   is made and, once dropped, freed on its own thread, where the allocator reuses its memory at
   once. Taken blocks are reused (up to 4 MiB of them, so a burst that outruns the taker does not
   fault fresh memory in again and again); an emptied queue keeps one block, those spares and a
   small array until it goes. */
#include "zna_admin/execute/zna_admin_execute_line_queue_private.h"

#include <string.h>

#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

namespace {

constexpr PB_INT kBlockChars = 16384;  // 64 KiB, below the allocator's own mapping threshold
constexpr PB_INT kSpareBlocks = 64;  // 4 MiB at most, kept while lines come faster than taken
constexpr PB_INT kKeptLengths = 1024;

struct Block {
    Block *next;
    PB_INT capacity;
    PB_INT used;
    PB_INT taken;
    PB_CHAR chars[];
};

}  // namespace

struct znaAdmin___ExecuteLineQueue {
    pbObj obj;
    pbMonitor *monitor;
    pbAlert *alert;
    PB_INT *lengths;  // of the waiting lines, from head to tail
    PB_INT head;
    PB_INT tail;
    PB_INT capacity;
    Block *first;  // holds the head line's text; lines never span blocks
    Block *last;
    Block *spare;
    PB_INT spareCount;
};

namespace {

void freeBlocks(Block *block)
{
    while (block) {
        Block *next = block->next;
        pbMemFree(block);
        block = next;
    }
}

void lineQueueFree(pbObj *obj)
{
    auto *queue = znaAdmin___ExecuteLineQueueFrom(obj);
    pbMemFree(queue->lengths);
    freeBlocks(queue->first);
    freeBlocks(queue->spare);
    pb::replace(&queue->alert, nullptr);
    pb::replace(&queue->monitor, nullptr);
}

/* Room for count more lengths at the tail. */
void makeRoom(znaAdmin___ExecuteLineQueue *queue, PB_INT count)
{
    if (queue->tail + count <= queue->capacity) return;
    const PB_INT waiting = queue->tail - queue->head;
    if (queue->head > 0 && waiting + count <= queue->capacity / 2) {
        memmove(queue->lengths, queue->lengths + queue->head, (size_t)waiting * sizeof *queue->lengths);
    } else {
        PB_INT capacity = queue->capacity < 64 ? 64 : queue->capacity;
        while (capacity < waiting + count) capacity *= 2;
        auto *lengths = (PB_INT *)pbMemAllocN(capacity, sizeof *queue->lengths);
        if (waiting > 0) memcpy(lengths, queue->lengths + queue->head, (size_t)waiting * sizeof *queue->lengths);
        pbMemFree(queue->lengths);
        queue->lengths = lengths;
        queue->capacity = capacity;
    }
    queue->head = 0;
    queue->tail = waiting;
}

/* Where a line of length code points goes. */
PB_CHAR *textRoom(znaAdmin___ExecuteLineQueue *queue, PB_INT length)
{
    Block *last = queue->last;
    if (!last || last->capacity - last->used < length) {
        Block *block;
        if (length <= kBlockChars && queue->spare) {
            block = queue->spare;
            queue->spare = block->next;
            queue->spareCount--;
        } else {
            const PB_INT capacity = length > kBlockChars ? length : kBlockChars;
            block = (Block *)pbMemAlloc((PB_INT)sizeof(Block) + capacity * (PB_INT)sizeof(PB_CHAR));
            block->capacity = capacity;
        }
        block->next = nullptr;
        block->used = block->taken = 0;
        if (last)
            last->next = block;
        else
            queue->first = block;
        queue->last = last = block;
    }
    PB_CHAR *at = last->chars + last->used;
    last->used += length;
    return at;
}

/* The first block goes, to the spares while they are few. */
void dropFirst(znaAdmin___ExecuteLineQueue *queue)
{
    Block *block = queue->first;
    queue->first = block->next;
    if (!queue->first) queue->last = nullptr;
    if (block->capacity == kBlockChars && queue->spareCount < kSpareBlocks) {
        block->next = queue->spare;
        queue->spare = block;
        queue->spareCount++;
    } else {
        pbMemFree(block);
    }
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
    const PB_CHAR *start = pbStringBacking(line);
    const PB_INT length = pbStringLength(line);
    znaAdmin___ExecuteLineQueueAppendChars(queue, &start, &length, 1);
}

void znaAdmin___ExecuteLineQueueAppendChars(znaAdmin___ExecuteLineQueue *queue, const PB_CHAR *const *starts,
                                           const PB_INT *lengths, PB_INT count)
{
    PB_ASSERT(queue);
    PB_ASSERT(count >= 0);
    if (count == 0) return;
    pb::MonitorGuard guard(queue->monitor);
    makeRoom(queue, count);
    for (PB_INT i = 0; i < count; i++) {
        PB_ASSERT(lengths[i] >= 0);
        if (lengths[i] > 0) memcpy(textRoom(queue, lengths[i]), starts[i], (size_t)lengths[i] * sizeof(PB_CHAR));
        queue->lengths[queue->tail++] = lengths[i];
    }
    pbAlertSet(queue->alert);
}

pbString *znaAdmin___ExecuteLineQueueTake(znaAdmin___ExecuteLineQueue *queue)
{
    PB_ASSERT(queue);
    pb::MonitorGuard guard(queue->monitor);
    if (queue->head == queue->tail) return nullptr;
    const PB_INT length = queue->lengths[queue->head++];
    pbString *line;
    if (length == 0) {
        line = pbStringCreate();
    } else {
        while (queue->first->taken == queue->first->used) dropFirst(queue);
        Block *block = queue->first;
        line = pbStringCreateFromCharsCopy(block->chars + block->taken, length);
        block->taken += length;
    }
    if (queue->head == queue->tail) {
        queue->head = queue->tail = 0;
        if (queue->capacity > kKeptLengths) {
            pbMemFree(queue->lengths);
            queue->lengths = nullptr;
            queue->capacity = 0;
        }
        // The text of every line was taken: one block stays for the next lines.
        while (queue->first && (queue->first != queue->last || queue->first->capacity != kBlockChars))
            dropFirst(queue);
        if (queue->first) queue->first->used = queue->first->taken = 0;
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
