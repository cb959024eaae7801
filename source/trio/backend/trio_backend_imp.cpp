/* The trace backend's implementation. The callbacks run under the trace system's lock on the thread
   that traced; each stores its event in a fixed-size entry of a chunk of 16000 and retains the
   objects, nothing more. The trace system's lock makes the callbacks one writer and the process one
   reader, so an event takes no lock of its own: the writer publishes entries by the chunk's length
   and closes a chunk by linking the next; the process marks the chunk it read, and the writer then
   goes on in a new one as if that one had been handed over. The monitor guards only the empty
   chunks. The process on "TRIO" encodes and writes what was published, outside any lock, and
   flushes; it runs when a chunk is full, at end and by its rerun, so a partly filled chunk waits at
   most about a second. Empty chunks are kept for reuse, two at most, and the process keeps two more
   for the next backend: a ring's new backend then fills chunks whose pages are faulted in and
   cached, not fresh memory, which cost its callers more than the rest of an event. */
#include "trio/backend/trio_backend_private.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_backend.h"
#include "tr/tr_backend_internal.h"
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_internal.h"
#include "trio/base/trio_backend_encode_private.h"
#include "trio/trio_private.h"

namespace {

enum Kind : PB_INT {
    kStart = 0,
    kEnd,
    kTimeSync,
    kStreamStart,
    kStreamEnd,
    kSetProperty,
    kDelProperty,
    kMessage,
    kSetLink,
    kDelLink,
    kToolSpecificData,
};

/* Which of an entry's six words hold objects (null allowed), by kind: what the entry retains and
   releases. */
constexpr unsigned kObjectWords[] = {
    1u << 0,               // start: system identifier
    0,                     // end
    1u << 1,               // time sync: timestamp, UTC time, offset
    1u << 2 | 1u << 3,     // stream start: timestamp, index, identifier, title
    0,                     // stream end: timestamp, index
    1u << 2 | 1u << 3,     // set property: timestamp, index, name, value
    1u << 2,               // delete property: timestamp, index, name
    1u << 2 | 1u << 3,     // message: timestamp, index, payload, text
    1u << 2 | 1u << 4,     // set link: timestamp, source, annotation, destination, annotation, flags
    1u << 2,               // delete link: timestamp, index, annotation
    1u << 0 | 1u << 1 | 1u << 2,  // tool-specific data: tool, function, argument
};

constexpr PB_INT kChunkEntries = 16000;
constexpr PB_INT kFreeChunksKept = 2;
constexpr PB_INT kSpareChunksKept = 2;
constexpr PB_INT kRerunMilliseconds = 1000;
// Entries a run of the process writes at most before the others on its thread get their turn.
constexpr PB_INT kRunEntries = 1000;

union Word {
    PB_INT i;
    pbObj *o;
};

struct Entry {
    PB_INT kind;
    Word w[6];
};

/* length and next are written by the callbacks only (next once the length is final); the process
   reads them with acquire. taken is the process's word that it read the chunk, so the callbacks
   go on in another, as if it had been handed over. */
struct Chunk {
    Chunk *next;
    PB_INT length;
    PB_BOOL taken;
    Entry entries[kChunkEntries];
};

template <class T>
std::atomic_ref<T> atomic(T &field)
{
    return std::atomic_ref<T>(field);
}

}  // namespace

struct trio___BackendImp {
    pbObj obj;
    pbProcess *process;
    pbTimer *timer;
    pbMonitor *monitor;
    // Atomic: a successor made by a writer gets its file from the owner later; until then its
    // process waits.
    pbByteSink *byteSink;
    trioVersion fixVersion;
    trioFlags fixFlags;
    pbIdentifier *fixIdentifier;
    pbSignal *extErrorSignal;
    // Atomic, like the count below.
    PB_INT intWatermark;
    pbSignal *extWatermarkReachedSignal;
    pbSignal *extClosedSignal;
    // Atomic: set by the process, read by the callbacks.
    PB_BOOL intError;
    // Atomic: the callbacks add, the watermark setter reads (both sequentially consistent, so one
    // of them sees the other's write).
    PB_INT intBytesQueued;
    // Atomic: set after the replay, from which on events count.
    PB_BOOL intCounting;
    // Atomic: halted before it had a sink; the process drops what was queued.
    PB_BOOL intDiscard;
    // The callbacks' own: the chunk they fill; end came; the successor they handed over to (kept
    // alive by the trace system until this backend's end).
    Chunk *intChunkWrite;
    PB_BOOL intBackendEnd;
    trio___BackendImp *intHandedTo;
    // The process's own: the chunk it reads and how far.
    Chunk *intChunkRead;
    PB_INT intChunkReadPosition;
    // Under the monitor.
    Chunk *intChunkFree;
    PB_INT intChunkFreeLength;
    trBackend *intBackend;
    // Hand over to a successor at the watermark; the successor until the owner takes it.
    PB_BOOL intHandOver;
    trio___BackendImp *intSuccessor;
};

namespace {

void releaseEntry(Entry &e)
{
    for (unsigned word = 0, mask = kObjectWords[e.kind]; mask; word++, mask >>= 1)
        if ((mask & 1) && e.w[word].o) pbObjRelease(e.w[word].o);
}

// The process's spare empty chunks, linked by next.
constinit std::mutex spareLock;
constinit Chunk *spareChunks = nullptr;
constinit PB_INT spareChunksLength = 0;

Chunk *chunkCreate()
{
    Chunk *chunk;
    {
        std::lock_guard<std::mutex> guard(spareLock);
        chunk = spareChunks;
        if (chunk) {
            spareChunks = chunk->next;
            spareChunksLength--;
        }
    }
    if (!chunk) chunk = static_cast<Chunk *>(pbMemAlloc((PB_INT)sizeof(Chunk)));
    chunk->next = nullptr;
    chunk->length = 0;
    chunk->taken = PB_FALSE;
    return chunk;
}

/* An empty chunk no backend keeps: a spare, or freed when there are enough. */
void chunkFree(Chunk *chunk)
{
    {
        std::lock_guard<std::mutex> guard(spareLock);
        if (spareChunksLength < kSpareChunksKept) {
            chunk->next = spareChunks;
            spareChunks = chunk;
            spareChunksLength++;
            return;
        }
    }
    pbMemFree(chunk);
}

void backendImpFree(pbObj *obj)
{
    trio___BackendImp *imp = trio___BackendImpFrom(obj);
    // What the process did not read (none once it saw end), then the empty chunks.
    PB_INT position = imp->intChunkReadPosition;
    while (Chunk *chunk = imp->intChunkRead) {
        for (PB_INT i = position; i < chunk->length; i++) releaseEntry(chunk->entries[i]);
        imp->intChunkRead = chunk->next;
        position = 0;
        chunkFree(chunk);
    }
    imp->intChunkWrite = nullptr;
    while (Chunk *chunk = imp->intChunkFree) {
        imp->intChunkFree = chunk->next;
        chunkFree(chunk);
    }
    pb::replace(&imp->intBackend, nullptr);
    pb::replace(&imp->intSuccessor, nullptr);
    pb::replace(&imp->byteSink, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->timer, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->fixIdentifier, nullptr);
    pb::replace(&imp->extErrorSignal, nullptr);
    pb::replace(&imp->extWatermarkReachedSignal, nullptr);
    pb::replace(&imp->extClosedSignal, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(trio, TRIO___BACKEND_IMP, trio___BackendImp, trio___BackendImp, backendImpFree, nullptr, nullptr);

namespace {

/* The closure registered with the callbacks is always the implementation; the checked cast would
   cost a call on every event. */
trio___BackendImp *self(pbObj *closure) { return reinterpret_cast<trio___BackendImp *>(closure); }

PB_INT chars(pbString *text) { return text ? pbStringLength(text) : 0; }
PB_INT bytes(pbBuffer *buffer) { return buffer ? pbBufferLength(buffer) : 0; }
pbObj *obj(void *object) { return static_cast<pbObj *>(object); }

/* Links a chunk after the one the callbacks filled, an empty one kept if there is one; a full one
   the process is to take at once. */
Chunk *nextWriteChunk(trio___BackendImp *imp, bool full)
{
    Chunk *chunk;
    {
        pb::MonitorGuard guard(imp->monitor);
        chunk = imp->intChunkFree;
        if (chunk) {
            imp->intChunkFree = chunk->next;
            imp->intChunkFreeLength--;
        }
    }
    if (chunk) {
        chunk->next = nullptr;
        chunk->length = 0;
        chunk->taken = PB_FALSE;
    } else {
        chunk = chunkCreate();
    }
    atomic(imp->intChunkWrite->next).store(chunk, std::memory_order_release);
    imp->intChunkWrite = chunk;
    if (full) pbProcessSchedule(imp->process);
    return chunk;
}

/* Appends one entry (retaining its objects) and publishes it. The kind is a template argument so
   that the words are stored and retained without a loop. */
template <Kind kind, size_t count>
void append(trio___BackendImp *imp, const Word (&words)[count])
{
    static_assert(count <= 6);
    Chunk *chunk = imp->intChunkWrite;
    PB_INT length = chunk->length;
    if (length == kChunkEntries || atomic(chunk->taken).load(std::memory_order_relaxed)) [[unlikely]] {
        chunk = nextWriteChunk(imp, length == kChunkEntries);
        length = 0;
    }
    for (size_t word = 0; word < count; word++)
        if ((kObjectWords[kind] >> word & 1) && words[word].o) pbObjRetain(words[word].o);
    Entry &e = chunk->entries[length];
    e.kind = kind;
    for (size_t word = 0; word < count; word++) e.w[word] = words[word];
    atomic(chunk->length).store(length + 1, std::memory_order_release);
}

void handOver(trio___BackendImp *imp, PB_INT watermark);

/* Counts an event's estimated size once the replay is over. */
void countQueued(trio___BackendImp *imp, PB_INT estimate)
{
    PB_ASSERT(estimate >= 0);
    if (!atomic(imp->intCounting).load(std::memory_order_relaxed)) return;
    // Only the callbacks write the count, one at a time.
    PB_INT queued = atomic(imp->intBytesQueued).load(std::memory_order_relaxed);
    queued = PB_INT_ADD_OK(queued, estimate) ? queued + estimate : PB_INT_MAX;
    atomic(imp->intBytesQueued).store(queued, std::memory_order_seq_cst);
    const PB_INT watermark = atomic(imp->intWatermark).load(std::memory_order_seq_cst);
    // Asserting takes the signal's lock even when it is asserted already, as it stays once reached.
    if (watermark >= 0 && queued >= watermark && !pbSignalAsserted(imp->extWatermarkReachedSignal)) {
        handOver(imp, watermark);
        pbSignalAssert(imp->extWatermarkReachedSignal);
    }
}

/* One event callback's queueing: dropped once a write failed. Time synchronisation and start have
   no estimate and never count. */
template <Kind kind, size_t count>
void queue(trio___BackendImp *imp, const Word (&words)[count], PB_INT estimate = -1)
{
    PB_ASSERT(!imp->intBackendEnd);
    if (atomic(imp->intError).load(std::memory_order_relaxed)) return;
    append<kind>(imp, words);
    if (estimate >= 0) countQueued(imp, estimate);
}

Word i(PB_INT value) { return Word{.i = value}; }
Word o(void *object) { return Word{.o = obj(object)}; }

PB_INT onStart(pbObj *closure, pbIdentifier *systemIdentifier)
{
    PB_ASSERT(systemIdentifier);
    trio___BackendImp *imp = self(closure);
    queue<kStart>(imp, {o(systemIdentifier)});
    PB_INT flags = 0;
    if (imp->fixFlags & TRIO_FLAG_MARKED) flags |= TR_BACKEND_FLAG_MARKED;
    if (imp->fixFlags & (TRIO_FLAG_IGNORE_ALL_MESSAGES | TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES))
        flags |= TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES;
    return flags;
}

void onEnd(pbObj *closure)
{
    trio___BackendImp *imp = self(closure);
    PB_ASSERT(!imp->intBackendEnd);
    imp->intBackendEnd = PB_TRUE;
    // A hand-over ends this one right after the successor's replay: from here on it counts.
    if (imp->intHandedTo) atomic(imp->intHandedTo->intCounting).store(PB_TRUE, std::memory_order_relaxed);
    // Queued even after a failed write: it tells the process to halt.
    append<kEnd>(imp, {i(0)});
    pbProcessSchedule(imp->process);
}

void onTimeSync(pbObj *closure, PB_INT timestamp, pbTime *tm, PB_INT utcOffset)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(tm);
    PB_ASSERT(utcOffset >= -86400 && utcOffset <= 86400);
    queue<kTimeSync>(self(closure), {i(timestamp), o(tm), i(utcOffset)});
}

void onStreamStart(pbObj *closure, PB_INT timestamp, PB_INT idx, pbIdentifier *ident, pbString *title)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(ident);
    PB_ASSERT(title);
    queue<kStreamStart>(self(closure), {i(timestamp), i(idx), o(ident), o(title)}, 49 + chars(title));
}

void onStreamEnd(pbObj *closure, PB_INT timestamp, PB_INT idx)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    queue<kStreamEnd>(self(closure), {i(timestamp), i(idx)}, 17);
}

void onSetProperty(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *prop, trPropertyValue *value)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(prop);
    PB_ASSERT(value);
    queue<kSetProperty>(self(closure), {i(timestamp), i(idx), o(prop), o(value)},
                        17 + chars(prop) + tr___PropertyValueEncodedLength(value));
}

void onDelProperty(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *prop)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(prop);
    queue<kDelProperty>(self(closure), {i(timestamp), i(idx), o(prop)}, 17 + chars(prop));
}

void onMessage(pbObj *closure, PB_INT timestamp, PB_INT idx, PB_BOOL highVolume, pbBuffer *payload, pbString *text)
{
    trio___BackendImp *imp = self(closure);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(text);
    PB_ASSERT(!( ( imp->fixFlags & TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES ) && highVolume ));
    queue<kMessage>(imp, {i(timestamp), i(idx), o(payload), o(text)}, 17 + bytes(payload) + chars(text));
}

void onSetLink(pbObj *closure, PB_INT timestamp, PB_INT srcIdx, pbString *srcAnnotation, PB_INT destIdx,
               pbString *destAnnotation, PB_INT linkFlags)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(srcIdx >= 0);
    PB_ASSERT(destIdx >= 0);
    PB_ASSERT(trLinkFlagsValid( linkFlags ));
    queue<kSetLink>(self(closure),
                    {i(timestamp), i(srcIdx), o(srcAnnotation), i(destIdx), o(destAnnotation), i(linkFlags)},
                    26 + chars(srcAnnotation) + chars(destAnnotation));
}

void onDelLink(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *annotation)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(annotation);
    queue<kDelLink>(self(closure), {i(timestamp), i(idx), o(annotation)}, 17 + chars(annotation));
}

void onToolSpecificData(pbObj *closure, pbString *toolIdentifier, pbString *function, pbBuffer *argument)
{
    PB_ASSERT(toolIdentifier);
    PB_ASSERT(function);
    PB_ASSERT(pbNameCamelCaseOk( toolIdentifier, PB_TRUE ));
    PB_ASSERT(pbNameCamelCaseOk( function, PB_TRUE ));
    queue<kToolSpecificData>(self(closure), {o(toolIdentifier), o(function), o(argument)},
                             1 + chars(toolIdentifier) + chars(function) + bytes(argument));
}

template <class T>
T *as(Word w)
{
    return reinterpret_cast<T *>(w.o);
}

/* The record of one entry in the backend's version, encoded in enc; null for end, and for
   tool-specific data in the oldest version. */
pbBuffer *encode(trio___BackendImp *imp, const Entry &e, pbEncoder *enc)
{
    using namespace trio::encode;
    const trioVersion v = imp->fixVersion;
    const Word *w = e.w;
    switch (e.kind) {
    case kStart: return header(v, as<pbIdentifier>(w[0]), imp->fixIdentifier, imp->fixFlags, enc);
    case kEnd: return nullptr;
    case kTimeSync: return timeSync(v, w[0].i, as<pbTime>(w[1]), w[2].i, enc);
    case kStreamStart: return streamStart(v, w[0].i, w[1].i, as<pbIdentifier>(w[2]), as<pbString>(w[3]), enc);
    case kStreamEnd: return streamEnd(v, w[0].i, w[1].i, enc);
    case kSetProperty:
        return streamSetProperty(v, w[0].i, w[1].i, as<pbString>(w[2]), as<trPropertyValue>(w[3]), enc);
    case kDelProperty: return streamDelProperty(v, w[0].i, w[1].i, as<pbString>(w[2]), enc);
    case kMessage: return streamMessage(v, w[0].i, w[1].i, as<pbBuffer>(w[2]), as<pbString>(w[3]), enc);
    case kSetLink:
        return streamSetLink(v, w[0].i, w[1].i, as<pbString>(w[2]), w[3].i, as<pbString>(w[4]), w[5].i, enc);
    case kDelLink: return streamDelLink(v, w[0].i, w[1].i, as<pbString>(w[2]), enc);
    case kToolSpecificData:
        return toolSpecificData(v, as<pbString>(w[0]), as<pbString>(w[1]), as<pbBuffer>(w[2]), enc);
    }
    PB_ABORT();
}

/* Keeps a read chunk for reuse, or frees it when enough are kept. */
void putBack(trio___BackendImp *imp, Chunk *chunk)
{
    {
        pb::MonitorGuard guard(imp->monitor);
        if (imp->intChunkFreeLength < kFreeChunksKept) {
            chunk->next = imp->intChunkFree;
            imp->intChunkFree = chunk;
            imp->intChunkFreeLength++;
            return;
        }
    }
    chunkFree(chunk);
}

void backendImpProcessFunc(pbObj *argument)
{
    pb::Ref<trio___BackendImp> imp = pb::retain(trio___BackendImpFrom(argument));
    // A successor waits for the file its owner gives it, unless it was halted without one.
    pbByteSink *sink = atomic(imp->byteSink).load(std::memory_order_acquire);
    if (!sink && !atomic(imp->intDiscard).load(std::memory_order_acquire)) return;
    // One encoder for the run's records; each record's buffer is let go before the next is encoded.
    pb::Ref<pbEncoder> enc = pb::adopt(pbEncoderCreate());
    bool ended = false;
    PB_INT budget = kRunEntries;
    for (;;) {
        Chunk *chunk = imp->intChunkRead;
        // Next first: once it is set, the length read after it is final.
        Chunk *next = atomic(chunk->next).load(std::memory_order_acquire);
        const PB_INT length = atomic(chunk->length).load(std::memory_order_acquire);
        const PB_INT stop = std::min(length, imp->intChunkReadPosition + budget);
        for (PB_INT n = imp->intChunkReadPosition; n < stop; n++) {
            Entry &e = chunk->entries[n];
            if (e.kind == kEnd) ended = true;
            pb::Ref<pbBuffer> record = pb::adopt(encode(imp.get(), e, enc.get()));
            // After a failure the rest still goes to the sink, which refuses it.
            if (record && sink && !pbByteSinkWrite(sink, record.get()))
                atomic(imp->intError).store(PB_TRUE, std::memory_order_relaxed);
            releaseEntry(e);
        }
        budget -= stop - imp->intChunkReadPosition;
        imp->intChunkReadPosition = stop;
        if (stop < length) {
            // A run's share while more come: the processes placed on the same thread of "TRIO"
            // (the owner that rolls over to the next file) wait for a few entries, not a chunk.
            pbProcessSchedule(imp->process);
            return;
        }
        if (!next) {
            // The callbacks' chunk: what comes after this run goes into a new one.
            if (length) atomic(chunk->taken).store(PB_TRUE, std::memory_order_relaxed);
            break;
        }
        imp->intChunkRead = next;
        imp->intChunkReadPosition = 0;
        putBack(imp.get(), chunk);
        if (!ended && budget == 0) {
            pbProcessSchedule(imp->process);
            return;
        }
    }
    // A buffered sink may refuse only here, as with a full disk: a failed write all the same.
    if (sink && !pbByteSinkFlush(sink)) atomic(imp->intError).store(PB_TRUE, std::memory_order_relaxed);
    if (atomic(imp->intError).load(std::memory_order_relaxed)) pbSignalAssert(imp->extErrorSignal);
    if (ended) {
        pbTimerUnschedule(imp->timer);
        // Closes the file unless someone else holds the sink; then the owner may open its path anew.
        pb::adopt(atomic(imp->byteSink).exchange(nullptr, std::memory_order_acq_rel)).reset();
        pbSignalAssert(imp->extClosedSignal);
        pbProcessHalt(imp->process);
    } else {
        pbTimerSchedule(imp->timer, kRerunMilliseconds);
    }
}

/* A backend not yet registered; without a sink its process waits for one. */
pb::Ref<trio___BackendImp> create(pbByteSink *byteSink, trioVersion version, trioFlags flags)
{
    pb::Ref<pbProcessDomain> domain = pb::adopt(trio___ModulePbProcessDomain());
    PB_ASSERT(domain);
    pb::Ref<trio___BackendImp> imp = pb::adopt(trio___BackendImpCreateObj());
    imp->process = pb___ProcessCreateWithDomain(domain.get(), backendImpProcessFunc, trio___BackendImpObj(imp.get()),
                                                "trio___BackendImpProcessFunc");
    imp->timer = pbTimerCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->byteSink = byteSink ? pbByteSinkRetain(byteSink) : nullptr;
    imp->fixVersion = version;
    imp->fixFlags = trioFlagsNormalize(flags);
    imp->fixIdentifier = pbIdentifierCreate();
    imp->extErrorSignal = pbSignalCreate();
    imp->intWatermark = -1;
    imp->extWatermarkReachedSignal = pbSignalCreate();
    imp->intChunkWrite = imp->intChunkRead = chunkCreate();
    imp->extClosedSignal = pbSignalCreate();
    return imp;
}

template <class Register>
trBackend *registerWith(Register reg, trio___BackendImp *imp, trBackend *replaced)
{
    return reg(onStart, onEnd, onTimeSync, onStreamStart, onStreamEnd, onSetProperty, onDelProperty, onMessage,
               onSetLink, onDelLink, onToolSpecificData, trio___BackendImpObj(imp), replaced);
}

/* The event that took the estimate to the watermark was the last of this backend when its owner
   asked for a hand-over: the writer makes the successor here, under the trace system's lock, and
   the trace system puts it in place before it lets go of the lock, so the size holds however far
   the writers outpace the owner's thread. The owner gives the successor its file afterwards. */
void handOver(trio___BackendImp *imp, PB_INT watermark)
{
    pb::MonitorGuard guard(imp->monitor);
    if (!imp->intHandOver || imp->intSuccessor || !imp->intBackend) return;
    imp->intHandOver = PB_FALSE;
    pb::Ref<trio___BackendImp> successor = create(nullptr, imp->fixVersion, imp->fixFlags);
    successor->intWatermark = watermark;
    successor->intHandOver = PB_TRUE;
    successor->intBackend = registerWith(tr___BackendCreateReplacing, successor.get(), imp->intBackend);
    imp->intHandedTo = successor.get();
    imp->intSuccessor = successor.release();
}

}  // namespace

extern "C" {

trio___BackendImp *trio___BackendImpCreate(pbByteSink *byteSink, trioVersion version, trioFlags flags,
                                           trio___BackendImp *predecessor)
{
    PB_ASSERT(byteSink);
    PB_ASSERT(TRIO_VERSION_OK( version ));
    pb::Ref<trio___BackendImp> imp = create(byteSink, version, flags);
    pb::Ref<trBackend> replaced;
    if (predecessor) {
        pb::MonitorGuard guard(predecessor->monitor);
        replaced = pb::retain(predecessor->intBackend);
    }
    // The trace system calls start and replays its state before this returns; with a predecessor
    // it ends that one in the same step.
    pb::Ref<trBackend> registration = pb::adopt(registerWith(trBackendCreate, imp.get(), replaced.get()));
    {
        pb::MonitorGuard guard(imp->monitor);
        imp->intBackend = registration.release();
    }
    // The replay does not count towards the watermark.
    atomic(imp->intCounting).store(PB_TRUE, std::memory_order_relaxed);
    pbProcessSchedule(imp->process);
    return imp.release();
}

void trio___BackendImpHalt(trio___BackendImp *imp)
{
    PB_ASSERT(imp);
    pb::Ref<trBackend> registration;
    pb::Ref<trio___BackendImp> successor;
    {
        pb::MonitorGuard guard(imp->monitor);
        PB_ASSERT(imp->intBackend);
        registration = pb::adopt(std::exchange(imp->intBackend, nullptr));
        successor = pb::adopt(std::exchange(imp->intSuccessor, nullptr));
        imp->intHandOver = PB_FALSE;
    }
    if (!atomic(imp->byteSink).load(std::memory_order_acquire)) {
        // Never given a file: what it queued goes nowhere, and its process ends all the same.
        atomic(imp->intDiscard).store(PB_TRUE, std::memory_order_release);
        pbProcessSchedule(imp->process);
    }
    // Not under the monitor: removing the registration calls end, which takes it. Any hand-over
    // asked for is made before, as it is made before the trace system leaves its lock.
    registration.reset();
    // A successor the owner never took would take every event with nowhere to write them.
    if (successor) trio___BackendImpHalt(successor.get());
}

void trio___BackendImpSetHandOver(trio___BackendImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    imp->intHandOver = PB_TRUE;
}

trio___BackendImp *trio___BackendImpTakeSuccessor(trio___BackendImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // Taken or not, no successor comes after this: the owner either carries on with this one or
    // replaces it itself.
    imp->intHandOver = PB_FALSE;
    return std::exchange(imp->intSuccessor, nullptr);
}

PB_BOOL trio___BackendImpHasSuccessor(trio___BackendImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return imp->intSuccessor ? PB_TRUE : PB_FALSE;
}

void trio___BackendImpSetSink(trio___BackendImp *imp, pbByteSink *byteSink)
{
    PB_ASSERT(imp);
    PB_ASSERT(byteSink);
    PB_ASSERT(!atomic(imp->byteSink).load(std::memory_order_relaxed));
    PB_ASSERT(!atomic(imp->intDiscard).load(std::memory_order_relaxed));
    atomic(imp->byteSink).store(pbByteSinkRetain(byteSink), std::memory_order_release);
    pbProcessSchedule(imp->process);
}

trioVersion trio___BackendImpVersion(trio___BackendImp *imp) { return imp->fixVersion; }

trioFlags trio___BackendImpFlags(trio___BackendImp *imp) { return imp->fixFlags; }

pbIdentifier *trio___BackendImpIdentifier(trio___BackendImp *imp) { return pbIdentifierRetain(imp->fixIdentifier); }

pbSignal *trio___BackendImpErrorSignal(trio___BackendImp *imp) { return imp->extErrorSignal; }

pbSignal *trio___BackendImpWatermarkReachedSignal(trio___BackendImp *imp) { return imp->extWatermarkReachedSignal; }

pbSignal *trio___BackendImpClosedSignal(trio___BackendImp *imp) { return imp->extClosedSignal; }

PB_INT trio___BackendImpWatermark(trio___BackendImp *imp)
{
    return atomic(imp->intWatermark).load(std::memory_order_relaxed);
}

void trio___BackendImpSetWatermark(trio___BackendImp *imp, PB_INT watermark)
{
    PB_ASSERT(watermark >= 0);
    atomic(imp->intWatermark).store(watermark, std::memory_order_seq_cst);
    if (atomic(imp->intBytesQueued).load(std::memory_order_seq_cst) >= watermark)
        pbSignalAssert(imp->extWatermarkReachedSignal);
}

void trio___BackendImpDelWatermark(trio___BackendImp *imp)
{
    atomic(imp->intWatermark).store(-1, std::memory_order_seq_cst);
}

PB_INT trio___BackendImpDbgFreeChunks(trio___BackendImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return imp->intChunkFreeLength;
}

}  // extern "C"
