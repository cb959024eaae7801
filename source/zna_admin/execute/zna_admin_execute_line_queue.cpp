/* The line queue keeps the waiting lines' text, one after the other, in a chain of blocks and
   their entries in an array with a head, and makes a line's string when it is taken. A line of
   code points below U+0100 (what a read of ASCII output gives) is kept a byte a character, and its
   string is made straight from those bytes; the others are kept as code points. The reader of a
   command's output reads into the last block itself and hands over lines cut there in place, the
   newline bytes left between them: an entry says how many bytes follow a line's text. So a
   command's output costs no copy and no allocation per line on the reading thread, and the
   taker's string is made and, once dropped, freed on its own thread, where the allocator reuses
   its memory at once. A taker moves every waiting entry to its own side under one lock and takes
   them from there, so appender and taker meet once per batch, not once per line. The appender
   writes only into the last block and the taker reads only the text the entries describe; an
   entry of its own marks the move to the next block, where the taker gives the one left back.
   Those blocks are reused (up to 4 MiB of them, so a burst that outruns the taker does not fault
   fresh memory in again and again); the queue keeps its spares, its last block and small arrays
   until it goes. */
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

constexpr PB_INT kBlockBytes = 128 * 1024 - 64;  // with its head, below the allocator's own mapping threshold
constexpr PB_INT kSpareBlocks = 32;  // 4 MiB at most, kept while lines come faster than taken
constexpr PB_INT kKeptEntries = 1024;
constexpr PB_INT kNextBlock = -1;  // the entry that moves the taker to the next block

struct Block {
    Block *next;
    PB_INT capacity;  // bytes
    PB_INT used;      // the appender's
    alignas(PB_CHAR) uint8_t bytes[];
};

/* A line's entry: its code points, the bytes after its text (0 to 2) and whether they are kept
   as PB_CHARs. */
constexpr PB_INT entryOf(PB_INT length, PB_INT skip, bool wide) { return length * 8 + skip * 2 + (wide ? 1 : 0); }

/* Where a line of size bytes in units of align bytes starts in a block at used. */
constexpr PB_INT alignUp(PB_INT used, PB_INT align) { return (used + align - 1) & ~(align - 1); }

/* Entries in order, in at[head, tail). */
struct Entries {
    PB_INT *at;
    PB_INT head;
    PB_INT tail;
    PB_INT capacity;
};

}  // namespace

struct znaAdmin___ExecuteLineQueue {
    pbObj obj;
    pbMonitor *monitor;  // the appended entries, the chain's ends, the spares and the alert
    pbAlert *alert;
    Entries in;   // appended, not yet moved to the takers
    Block *head;  // the oldest block kept: the taker's, once it reached the first marker
    Block *last;  // the block the appender writes to
    Block *spare;
    PB_INT spareCount;
    pb___Lock takeLock;  // the taken side, taken from with no wait on the appender
    Entries out;
    Block *taking;  // the block the next line's text is in
    PB_INT taken;   // where it starts there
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
    pbMemFree(queue->in.at);
    pbMemFree(queue->out.at);
    freeBlocks(queue->head);
    freeBlocks(queue->spare);
    pb___LockFinalize(&queue->takeLock);
    pb::replace(&queue->alert, nullptr);
    pb::replace(&queue->monitor, nullptr);
}

/* Room for count more entries at the tail of the appended ones, which the takers empty whole. */
void makeRoom(Entries *entries, PB_INT count)
{
    PB_ASSERT(entries->head == 0);
    if (entries->tail + count <= entries->capacity) return;
    PB_INT capacity = entries->capacity < 64 ? 64 : entries->capacity;
    while (capacity < entries->tail + count) capacity *= 2;
    entries->at = (PB_INT *)pbMemReallocN(entries->at, capacity, sizeof *entries->at);
    entries->capacity = capacity;
}

void push(Entries *entries, PB_INT entry)
{
    makeRoom(entries, 1);
    entries->at[entries->tail++] = entry;
}

/* A new last block of at least capacity bytes, its marker queued. Under the monitor. */
Block *nextBlock(znaAdmin___ExecuteLineQueue *queue, PB_INT capacity)
{
    Block *block;
    if (capacity <= kBlockBytes && queue->spare) {
        block = queue->spare;
        queue->spare = block->next;
        queue->spareCount--;
    } else {
        if (capacity < kBlockBytes) capacity = kBlockBytes;
        block = (Block *)pbMemAlloc((PB_INT)sizeof(Block) + capacity);
        block->capacity = capacity;
    }
    block->next = nullptr;
    block->used = 0;
    if (queue->last)
        queue->last->next = block;
    else
        queue->head = block;
    queue->last = block;
    push(&queue->in, kNextBlock);
    return block;
}

/* Where a line of size bytes, in units of align bytes, goes. Under the monitor. */
uint8_t *textRoom(znaAdmin___ExecuteLineQueue *queue, PB_INT size, PB_INT align)
{
    Block *last = queue->last;
    if (!last || last->capacity - alignUp(last->used, align) < size) last = nextBlock(queue, size);
    last->used = alignUp(last->used, align);
    uint8_t *at = last->bytes + last->used;
    last->used += size;
    return at;
}

/* A block to the spares while they are few. Under the monitor. */
void giveBack(znaAdmin___ExecuteLineQueue *queue, Block *block)
{
    if (block->capacity == kBlockBytes && queue->spareCount < kSpareBlocks) {
        block->next = queue->spare;
        queue->spare = block;
        queue->spareCount++;
    } else {
        pbMemFree(block);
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
    for (PB_INT i = 0; i < count; i++) {
        const PB_INT length = lengths[i];
        PB_ASSERT(length >= 0 && length <= PB_INT_MAX / 8 / (PB_INT)sizeof(Unit));
        if (length > 0)
            memcpy(textRoom(queue, length * (PB_INT)sizeof(Unit), (PB_INT)alignof(Unit)), starts[i],
                   (size_t)length * sizeof(Unit));
        push(&queue->in, entryOf(length, 0, wide));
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

uint8_t *znaAdmin___ExecuteLineQueuePlace(znaAdmin___ExecuteLineQueue *queue, PB_INT held, PB_INT want,
                                         PB_INT *size)
{
    PB_ASSERT(queue);
    PB_ASSERT(held >= 0 && want > 0 && held <= PB_INT_MAX - want);
    PB_ASSERT(size);
    Block *last = queue->last;
    PB_ASSERT(held == 0 || (last && held <= last->capacity - last->used));
    if (!last || last->capacity - last->used - held < want) {
        pb::MonitorGuard guard(queue->monitor);
        Block *block = nextBlock(queue, held + want);
        if (held > 0) memcpy(block->bytes, last->bytes + last->used, (size_t)held);
        last = block;
    }
    *size = last->capacity - last->used;
    return last->bytes + last->used;
}

void znaAdmin___ExecuteLineQueueAppendPlaced(znaAdmin___ExecuteLineQueue *queue, const PB_INT *lengths,
                                            const PB_INT *skips, PB_INT count)
{
    PB_ASSERT(queue);
    PB_ASSERT(count >= 0);
    if (count == 0) return;
    pb::MonitorGuard guard(queue->monitor);
    Block *last = queue->last;
    PB_ASSERT(last);
    makeRoom(&queue->in, count);
    PB_INT used = last->used;
    for (PB_INT i = 0; i < count; i++) {
        PB_ASSERT(lengths[i] >= 0 && skips[i] >= 0 && skips[i] <= 2);
        queue->in.at[queue->in.tail++] = entryOf(lengths[i], skips[i], false);
        used += lengths[i] + skips[i];
    }
    PB_ASSERT(used <= last->capacity);
    last->used = used;
    pbAlertSet(queue->alert);
}

pbString *znaAdmin___ExecuteLineQueueTake(znaAdmin___ExecuteLineQueue *queue)
{
    PB_ASSERT(queue);
    pb::LockGuard takeGuard(&queue->takeLock);
    Entries *out = &queue->out;
    PB_INT entry;
    for (;;) {
        if (out->head == out->tail) {
            // All that waits moves to the taken side at once: the appender waits on the monitor
            // once for many lines, and the taker never waits on it line by line.
            pb::MonitorGuard guard(queue->monitor);
            out->head = out->tail = 0;
            if (out->capacity > kKeptEntries) {
                pbMemFree(out->at);
                out->at = nullptr;
                out->capacity = 0;
            }
            if (queue->in.tail == 0) {
                pbAlertUnset(queue->alert);
                return nullptr;
            }
            std::swap(queue->in, queue->out);
        }
        entry = out->at[out->head++];
        if (entry != kNextBlock) break;
        // The appender went on to the next block: the one left goes back at once, so the
        // appender writes to memory just used.
        pb::MonitorGuard guard(queue->monitor);
        Block *done = queue->taking;
        queue->taking = done ? done->next : queue->head;
        queue->head = queue->taking;
        queue->taken = 0;
        if (done) giveBack(queue, done);
    }
    const PB_INT length = entry / 8;
    const PB_INT skip = (entry / 2) & 3;
    const bool wide = entry & 1;
    pbString *line;
    if (length == 0) {
        line = pbStringCreate();
    } else if (wide) {
        queue->taken = alignUp(queue->taken, (PB_INT)sizeof(PB_CHAR));
        line = pbStringCreateFromCharsCopy((const PB_CHAR *)(queue->taking->bytes + queue->taken), length);
        queue->taken += length * (PB_INT)sizeof(PB_CHAR);
    } else {
        line = pb___StringCreateFromLatin1(queue->taking->bytes + queue->taken, length);
        queue->taken += length;
    }
    queue->taken += skip;
    if (out->head == out->tail) {
        pb::MonitorGuard guard(queue->monitor);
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
