/* The line queue keeps the waiting lines' text, one after the other, in blocks and their lengths
   in an array with a head, and makes a line's string when it is taken. A line of code points
   below U+0100 (what a read of ASCII output gives) is kept a byte a character, and its string is
   made straight from those bytes; the others are kept as code points. So a
   command's output costs no allocation per line on the reading thread, and the taker's string
   is made and, once dropped, freed on its own thread, where the allocator reuses its memory at
   once. A taker moves every waiting line to its own side under one lock and takes them from
   there, so appender and taker meet once per batch, not once per line. Taken blocks are reused
   (up to 4 MiB of them, so a burst that outruns the taker does not fault fresh memory in again
   and again); an emptied queue keeps those spares and small arrays until it goes. */
#include "zna_admin/execute/zna_admin_execute_line_queue_private.h"

#include <string.h>

#include <utility>

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_string_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"
#include "pb/sys/pb_mem.h"

namespace {

constexpr PB_INT kBlockBytes = 65536;  // below the allocator's own mapping threshold
constexpr PB_INT kSpareBlocks = 64;  // 4 MiB at most, kept while lines come faster than taken
constexpr PB_INT kKeptLengths = 1024;

struct Block {
    Block *next;
    PB_INT capacity;  // bytes
    PB_INT used;
    PB_INT taken;
    alignas(PB_CHAR) uint8_t bytes[];
};

/* A length entry: the line's code points, times two, plus one when they are kept as PB_CHARs. */
constexpr PB_INT entryOf(PB_INT length, bool wide) { return length * 2 + (wide ? 1 : 0); }

/* Where a line of size bytes in units of align bytes starts in a block at used. */
constexpr PB_INT alignUp(PB_INT used, PB_INT align) { return (used + align - 1) & ~(align - 1); }

/* Lines in order: their entries in lengths[head, tail), their text from first on. */
struct Lines {
    PB_INT *lengths;
    PB_INT head;
    PB_INT tail;
    PB_INT capacity;
    Block *first;  // holds the head line's text; lines never span blocks
    Block *last;
};

}  // namespace

struct znaAdmin___ExecuteLineQueue {
    pbObj obj;
    pbMonitor *monitor;  // the appended lines, the spares and the alert
    pbAlert *alert;
    Lines in;  // appended, not yet moved to the takers
    Block *spare;
    PB_INT spareCount;
    pb___Lock takeLock;  // the taken side, taken from with no wait on the appender
    Lines out;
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
    for (Lines *lines : {&queue->in, &queue->out}) {
        pbMemFree(lines->lengths);
        freeBlocks(lines->first);
    }
    freeBlocks(queue->spare);
    pb___LockFinalize(&queue->takeLock);
    pb::replace(&queue->alert, nullptr);
    pb::replace(&queue->monitor, nullptr);
}

/* Room for count more entries at the tail of the appended lines, which the takers empty whole. */
void makeRoom(Lines *lines, PB_INT count)
{
    PB_ASSERT(lines->head == 0);
    if (lines->tail + count <= lines->capacity) return;
    PB_INT capacity = lines->capacity < 64 ? 64 : lines->capacity;
    while (capacity < lines->tail + count) capacity *= 2;
    lines->lengths = (PB_INT *)pbMemReallocN(lines->lengths, capacity, sizeof *lines->lengths);
    lines->capacity = capacity;
}

/* Where a line of size bytes, in units of align bytes, goes. */
uint8_t *textRoom(znaAdmin___ExecuteLineQueue *queue, PB_INT size, PB_INT align)
{
    Lines *lines = &queue->in;
    Block *last = lines->last;
    if (!last || last->capacity - alignUp(last->used, align) < size) {
        Block *block;
        if (size <= kBlockBytes && queue->spare) {
            block = queue->spare;
            queue->spare = block->next;
            queue->spareCount--;
        } else {
            const PB_INT capacity = size > kBlockBytes ? size : kBlockBytes;
            block = (Block *)pbMemAlloc((PB_INT)sizeof(Block) + capacity);
            block->capacity = capacity;
        }
        block->next = nullptr;
        block->used = block->taken = 0;
        if (last)
            last->next = block;
        else
            lines->first = block;
        lines->last = last = block;
    }
    last->used = alignUp(last->used, align);
    uint8_t *at = last->bytes + last->used;
    last->used += size;
    return at;
}

/* Blocks to the spares while they are few. Under the monitor. */
void giveBack(znaAdmin___ExecuteLineQueue *queue, Block *block)
{
    while (block) {
        Block *next = block->next;
        if (block->capacity == kBlockBytes && queue->spareCount < kSpareBlocks) {
            block->next = queue->spare;
            queue->spare = block;
            queue->spareCount++;
        } else {
            pbMemFree(block);
        }
        block = next;
    }
}

/* The emptied taken side gives its blocks back, and a long array of entries goes. Under the
   monitor. */
void recycle(znaAdmin___ExecuteLineQueue *queue)
{
    Lines *out = &queue->out;
    giveBack(queue, out->first);
    out->first = out->last = nullptr;
    out->head = out->tail = 0;
    if (out->capacity > kKeptLengths) {
        pbMemFree(out->lengths);
        out->lengths = nullptr;
        out->capacity = 0;
    }
}

/* Appends count lines under one lock, line i lengths[i] units at starts[i]. */
template <class Unit>
void append(znaAdmin___ExecuteLineQueue *queue, const Unit *const *starts, const PB_INT *lengths, PB_INT count)
{
    PB_ASSERT(queue);
    PB_ASSERT(count >= 0);
    if (count == 0) return;
    constexpr bool wide = sizeof(Unit) == sizeof(PB_CHAR);
    pb::MonitorGuard guard(queue->monitor);
    makeRoom(&queue->in, count);
    for (PB_INT i = 0; i < count; i++) {
        const PB_INT length = lengths[i];
        PB_ASSERT(length >= 0 && length <= PB_INT_MAX / 2 / (PB_INT)sizeof(Unit));
        if (length > 0)
            memcpy(textRoom(queue, length * (PB_INT)sizeof(Unit), (PB_INT)alignof(Unit)), starts[i],
                   (size_t)length * sizeof(Unit));
        queue->in.lengths[queue->in.tail++] = entryOf(length, wide);
    }
    pbAlertSet(queue->alert);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___EXECUTE_LINE_QUEUE, znaAdmin___ExecuteLineQueue, znaAdmin___ExecuteLineQueue,
               lineQueueFree, nullptr, nullptr);

extern "C" {

znaAdmin___ExecuteLineQueue *znaAdmin___ExecuteLineQueueCreate(void)
{
    auto *queue = znaAdmin___ExecuteLineQueueCreateObj();
    queue->monitor = pbMonitorCreate();
    pb___LockInitialize(&queue->takeLock);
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
    append(queue, starts, lengths, count);
}

void znaAdmin___ExecuteLineQueueAppendLatin1(znaAdmin___ExecuteLineQueue *queue, const uint8_t *const *starts,
                                            const PB_INT *lengths, PB_INT count)
{
    append(queue, starts, lengths, count);
}

pbString *znaAdmin___ExecuteLineQueueTake(znaAdmin___ExecuteLineQueue *queue)
{
    PB_ASSERT(queue);
    pb::LockGuard takeGuard(&queue->takeLock);
    Lines *out = &queue->out;
    if (out->head == out->tail) {
        // All that waits moves to the taken side at once: the appender waits on the monitor
        // once for many lines, and the taker never waits on it line by line.
        pb::MonitorGuard guard(queue->monitor);
        if (queue->in.tail == 0) return nullptr;
        std::swap(queue->in, queue->out);
    }
    const PB_INT entry = out->lengths[out->head++];
    const PB_INT length = entry / 2;
    const bool wide = entry & 1;
    pbString *line;
    if (length == 0) {
        line = pbStringCreate();
    } else {
        // A block read to its end goes back at once, so the appender writes to memory just used.
        while (out->first->taken == out->first->used) {
            Block *done = out->first;
            out->first = done->next;
            done->next = nullptr;
            pb::MonitorGuard guard(queue->monitor);
            giveBack(queue, done);
        }
        Block *block = out->first;
        if (wide) {
            block->taken = alignUp(block->taken, (PB_INT)sizeof(PB_CHAR));
            line = pbStringCreateFromCharsCopy((const PB_CHAR *)(block->bytes + block->taken), length);
            block->taken += length * (PB_INT)sizeof(PB_CHAR);
        } else {
            line = pb___StringCreateFromLatin1(block->bytes + block->taken, length);
            block->taken += length;
        }
    }
    if (out->head == out->tail) {
        pb::MonitorGuard guard(queue->monitor);
        recycle(queue);
        if (queue->in.tail == 0) pbAlertUnset(queue->alert);
    }
    return line;
}

pbAlert *znaAdmin___ExecuteLineQueueAlert(znaAdmin___ExecuteLineQueue *queue)
{
    PB_ASSERT(queue);
    return pbAlertRetain(queue->alert);
}

}  // extern "C"
