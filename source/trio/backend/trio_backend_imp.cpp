/* The trace backend's implementation. The callbacks run under the trace system's lock on the thread
   that traced; each stores its event in a fixed-size entry of a chunk of 16000 and retains the
   objects, nothing more. The process on "TRIO" takes whole chunks, encodes and writes them outside
   the monitor and flushes once the queue is empty; a partly filled chunk waits at most about a
   second (the rerun) or until end. Empty chunks are kept for reuse, two at most. */
#include "trio/backend/trio_backend_private.h"

#include <initializer_list>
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
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_private.h"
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
constexpr PB_INT kRerunMilliseconds = 1000;

union Word {
    PB_INT i;
    pbObj *o;
};

struct Entry {
    PB_INT kind;
    Word w[6];
};

struct Chunk {
    Chunk *next;
    PB_INT length;
    Entry entries[kChunkEntries];
};

}  // namespace

struct trio___BackendImp {
    pbObj obj;
    pbProcess *process;
    pbTimer *timer;
    pbMonitor *monitor;
    pbByteSink *byteSink;
    trioVersion fixVersion;
    trioFlags fixFlags;
    pbIdentifier *fixIdentifier;
    pbSignal *extErrorSignal;
    PB_INT intWatermark;
    pbSignal *extWatermarkReachedSignal;
    pbSignal *extClosedSignal;
    PB_BOOL intError;
    Chunk *intChunkWrite;
    Chunk *intChunkReadFirst;
    Chunk *intChunkReadLast;
    Chunk *intChunkFree;
    PB_INT intChunkFreeLength;
    trBackend *intBackend;
    PB_BOOL intBackendEnd;
    PB_INT intBytesQueued;
};

namespace {

void releaseEntries(Chunk *chunk)
{
    for (PB_INT i = 0; i < chunk->length; i++) {
        Entry &e = chunk->entries[i];
        for (unsigned word = 0, mask = kObjectWords[e.kind]; mask; word++, mask >>= 1)
            if ((mask & 1) && e.w[word].o) pbObjRelease(e.w[word].o);
    }
    chunk->length = 0;
}

void backendImpFree(pbObj *obj)
{
    trio___BackendImp *imp = trio___BackendImpFrom(obj);
    PB_ASSERT(!imp->intChunkWrite);
    PB_ASSERT(!imp->intChunkReadFirst);
    PB_ASSERT(!imp->intChunkReadLast);
    while (Chunk *chunk = imp->intChunkFree) {
        imp->intChunkFree = chunk->next;
        pbMemFree(chunk);
    }
    pb::replace(&imp->intBackend, nullptr);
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

trio___BackendImp *self(pbObj *closure) { return trio___BackendImpFrom(closure); }

PB_INT chars(pbString *text) { return text ? pbStringLength(text) : 0; }
PB_INT bytes(pbBuffer *buffer) { return buffer ? pbBufferLength(buffer) : 0; }
pbObj *obj(void *object) { return static_cast<pbObj *>(object); }

/* The chunk the callbacks fill; a full one goes to the process first. The monitor is held. */
Chunk *writeChunk(trio___BackendImp *imp)
{
    if (imp->intChunkWrite && imp->intChunkWrite->length == kChunkEntries) {
        Chunk *full = imp->intChunkWrite;
        full->next = nullptr;
        if (imp->intChunkReadLast) imp->intChunkReadLast->next = full;
        else imp->intChunkReadFirst = full;
        imp->intChunkReadLast = full;
        imp->intChunkWrite = nullptr;
        pbProcessSchedule(imp->process);
    }
    if (!imp->intChunkWrite) {
        Chunk *chunk = imp->intChunkFree;
        if (chunk) {
            PB_ASSERT(!chunk->length);
            imp->intChunkFree = chunk->next;
            imp->intChunkFreeLength--;
        } else {
            chunk = static_cast<Chunk *>(pbMemAlloc((PB_INT)sizeof(Chunk)));
            chunk->length = 0;
        }
        chunk->next = nullptr;
        imp->intChunkWrite = chunk;
    }
    return imp->intChunkWrite;
}

/* Appends one entry (retaining its objects) and counts its estimated size. The monitor is held and
   no error is set. */
void append(trio___BackendImp *imp, Kind kind, std::initializer_list<Word> words, PB_INT estimate)
{
    Chunk *chunk = writeChunk(imp);
    Entry &e = chunk->entries[chunk->length++];
    e.kind = kind;
    unsigned word = 0;
    for (Word w : words) {
        if ((kObjectWords[kind] >> word & 1) && w.o) pbObjRetain(w.o);
        e.w[word++] = w;
    }
    if (kind < kStreamStart) return;
    const PB_INT bytesWritten = estimate;
    PB_ASSERT(bytesWritten >= 0);
    imp->intBytesQueued = PB_INT_ADD_OK(imp->intBytesQueued, bytesWritten) ? imp->intBytesQueued + bytesWritten
                                                                             : PB_INT_MAX;
    if (imp->intWatermark >= 0 && imp->intBytesQueued >= imp->intWatermark)
        pbSignalAssert(imp->extWatermarkReachedSignal);
}

/* One event callback's queueing: dropped while a write error is set. */
void queue(trio___BackendImp *imp, Kind kind, std::initializer_list<Word> words, PB_INT estimate = 0)
{
    pb::MonitorGuard guard(imp->monitor);
    PB_ASSERT(!imp->intBackendEnd);
    if (imp->intError) return;
    append(imp, kind, words, estimate);
}

Word i(PB_INT value) { return Word{.i = value}; }
Word o(void *object) { return Word{.o = obj(object)}; }

PB_INT onStart(pbObj *closure, pbIdentifier *systemIdentifier)
{
    PB_ASSERT(systemIdentifier);
    trio___BackendImp *imp = self(closure);
    queue(imp, kStart, {o(systemIdentifier)});
    PB_INT flags = 0;
    if (imp->fixFlags & TRIO_FLAG_MARKED) flags |= TR_BACKEND_FLAG_MARKED;
    if (imp->fixFlags & (TRIO_FLAG_IGNORE_ALL_MESSAGES | TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES))
        flags |= TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES;
    return flags;
}

void onEnd(pbObj *closure)
{
    trio___BackendImp *imp = self(closure);
    {
        pb::MonitorGuard guard(imp->monitor);
        PB_ASSERT(!imp->intBackendEnd);
        imp->intBackendEnd = PB_TRUE;
        if (!imp->intError) append(imp, kEnd, {}, 0);
    }
    pbProcessSchedule(imp->process);
}

void onTimeSync(pbObj *closure, PB_INT timestamp, pbTime *tm, PB_INT utcOffset)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(tm);
    PB_ASSERT(utcOffset >= -86400 && utcOffset <= 86400);
    queue(self(closure), kTimeSync, {i(timestamp), o(tm), i(utcOffset)});
}

void onStreamStart(pbObj *closure, PB_INT timestamp, PB_INT idx, pbIdentifier *ident, pbString *title)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(ident);
    PB_ASSERT(title);
    queue(self(closure), kStreamStart, {i(timestamp), i(idx), o(ident), o(title)}, 49 + chars(title));
}

void onStreamEnd(pbObj *closure, PB_INT timestamp, PB_INT idx)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    queue(self(closure), kStreamEnd, {i(timestamp), i(idx)}, 17);
}

void onSetProperty(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *prop, trPropertyValue *value)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(prop);
    PB_ASSERT(value);
    queue(self(closure), kSetProperty, {i(timestamp), i(idx), o(prop), o(value)},
          17 + chars(prop) + tr___PropertyValueEncodedLength(value));
}

void onDelProperty(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *prop)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(prop);
    queue(self(closure), kDelProperty, {i(timestamp), i(idx), o(prop)}, 17 + chars(prop));
}

void onMessage(pbObj *closure, PB_INT timestamp, PB_INT idx, PB_BOOL highVolume, pbBuffer *payload, pbString *text)
{
    trio___BackendImp *imp = self(closure);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(text);
    PB_ASSERT(!( ( imp->fixFlags & TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES ) && highVolume ));
    queue(imp, kMessage, {i(timestamp), i(idx), o(payload), o(text)}, 17 + bytes(payload) + chars(text));
}

void onSetLink(pbObj *closure, PB_INT timestamp, PB_INT srcIdx, pbString *srcAnnotation, PB_INT destIdx,
               pbString *destAnnotation, PB_INT linkFlags)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(srcIdx >= 0);
    PB_ASSERT(destIdx >= 0);
    PB_ASSERT(trLinkFlagsValid( linkFlags ));
    queue(self(closure), kSetLink,
          {i(timestamp), i(srcIdx), o(srcAnnotation), i(destIdx), o(destAnnotation), i(linkFlags)},
          26 + chars(srcAnnotation) + chars(destAnnotation));
}

void onDelLink(pbObj *closure, PB_INT timestamp, PB_INT idx, pbString *annotation)
{
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(annotation);
    queue(self(closure), kDelLink, {i(timestamp), i(idx), o(annotation)}, 17 + chars(annotation));
}

void onToolSpecificData(pbObj *closure, pbString *toolIdentifier, pbString *function, pbBuffer *argument)
{
    PB_ASSERT(toolIdentifier);
    PB_ASSERT(function);
    PB_ASSERT(pbNameCamelCaseOk( toolIdentifier, PB_TRUE ));
    PB_ASSERT(pbNameCamelCaseOk( function, PB_TRUE ));
    queue(self(closure), kToolSpecificData, {o(toolIdentifier), o(function), o(argument)},
          1 + chars(toolIdentifier) + chars(function) + bytes(argument));
}

template <class T>
T *as(Word w)
{
    return reinterpret_cast<T *>(w.o);
}

/* The record of one entry in the backend's version; null for end, and for tool-specific data in
   the oldest version. */
pbBuffer *encode(trio___BackendImp *imp, const Entry &e)
{
    using namespace trio::encode;
    const trioVersion v = imp->fixVersion;
    const Word *w = e.w;
    switch (e.kind) {
    case kStart: return header(v, as<pbIdentifier>(w[0]), imp->fixIdentifier, imp->fixFlags);
    case kEnd: return nullptr;
    case kTimeSync: return timeSync(v, w[0].i, as<pbTime>(w[1]), w[2].i);
    case kStreamStart: return streamStart(v, w[0].i, w[1].i, as<pbIdentifier>(w[2]), as<pbString>(w[3]));
    case kStreamEnd: return streamEnd(v, w[0].i, w[1].i);
    case kSetProperty: return streamSetProperty(v, w[0].i, w[1].i, as<pbString>(w[2]), as<trPropertyValue>(w[3]));
    case kDelProperty: return streamDelProperty(v, w[0].i, w[1].i, as<pbString>(w[2]));
    case kMessage: return streamMessage(v, w[0].i, w[1].i, as<pbBuffer>(w[2]), as<pbString>(w[3]));
    case kSetLink:
        return streamSetLink(v, w[0].i, w[1].i, as<pbString>(w[2]), w[3].i, as<pbString>(w[4]), w[5].i);
    case kDelLink: return streamDelLink(v, w[0].i, w[1].i, as<pbString>(w[2]));
    case kToolSpecificData: return toolSpecificData(v, as<pbString>(w[0]), as<pbString>(w[1]), as<pbBuffer>(w[2]));
    }
    PB_ABORT();
}

/* The next chunk to write: the first full one, else the one being filled. Notes the error flag, and
   end when nothing full is left. The monitor is held. */
Chunk *takeChunk(trio___BackendImp *imp, bool *error, bool *ended)
{
    *error = imp->intError;
    if (Chunk *chunk = imp->intChunkReadFirst) {
        imp->intChunkReadFirst = chunk->next;
        if (!imp->intChunkReadFirst) imp->intChunkReadLast = nullptr;
        return chunk;
    }
    Chunk *chunk = std::exchange(imp->intChunkWrite, nullptr);
    *ended = imp->intBackendEnd;
    return chunk;
}

/* Keeps an empty chunk for reuse, or frees it when enough are kept. The monitor is held. */
void putBack(trio___BackendImp *imp, Chunk *chunk)
{
    if (imp->intChunkFreeLength >= kFreeChunksKept) {
        pbMemFree(chunk);
        return;
    }
    chunk->next = imp->intChunkFree;
    imp->intChunkFree = chunk;
    imp->intChunkFreeLength++;
}

void backendImpProcessFunc(pbObj *argument)
{
    pb::Ref<trio___BackendImp> imp = pb::retain(trio___BackendImpFrom(argument));
    bool error = false, ended = false;
    for (bool first = true;; first = false) {
        // One chunk a run while more come: the processes placed on the same thread of "TRIO" (the
        // owner that rolls over to the next file) get their turn under a steady load.
        if (!first) {
            pbProcessSchedule(imp->process);
            return;
        }
        Chunk *chunk;
        {
            pb::MonitorGuard guard(imp->monitor);
            chunk = takeChunk(imp.get(), &error, &ended);
        }
        if (!chunk) break;
        PB_ASSERT(chunk->length);
        bool written = true;
        for (PB_INT n = 0; n < chunk->length; n++) {
            pb::Ref<pbBuffer> record = pb::adopt(encode(imp.get(), chunk->entries[n]));
            // After a failure the rest still goes to the sink, which refuses it.
            if (record && !pbByteSinkWrite(imp->byteSink, record.get())) written = false;
        }
        releaseEntries(chunk);
        pb::MonitorGuard guard(imp->monitor);
        putBack(imp.get(), chunk);
        if (!written) imp->intError = PB_TRUE;
    }
    // A buffered sink may refuse only here, as with a full disk: a failed write all the same.
    if (!pbByteSinkFlush(imp->byteSink)) {
        pb::MonitorGuard guard(imp->monitor);
        imp->intError = PB_TRUE;
        error = true;
    }
    if (error) pbSignalAssert(imp->extErrorSignal);
    if (ended) {
        pbTimerUnschedule(imp->timer);
        // Closes the file unless someone else holds the sink; then the owner may open its path anew.
        pb::replace(&imp->byteSink, nullptr);
        pbSignalAssert(imp->extClosedSignal);
        pbProcessHalt(imp->process);
    } else {
        pbTimerSchedule(imp->timer, kRerunMilliseconds);
    }
}

}  // namespace

extern "C" {

trio___BackendImp *trio___BackendImpCreate(pbByteSink *byteSink, trioVersion version, trioFlags flags,
                                           trio___BackendImp *predecessor)
{
    PB_ASSERT(byteSink);
    PB_ASSERT(TRIO_VERSION_OK( version ));
    pb::Ref<pbProcessDomain> domain = pb::adopt(trio___ModulePbProcessDomain());
    PB_ASSERT(domain);
    pb::Ref<trio___BackendImp> imp = pb::adopt(trio___BackendImpCreateObj());
    imp->process = pb___ProcessCreateWithDomain(domain.get(), backendImpProcessFunc, trio___BackendImpObj(imp.get()),
                                                "trio___BackendImpProcessFunc");
    imp->timer = pbTimerCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->byteSink = pbByteSinkRetain(byteSink);
    imp->fixVersion = version;
    imp->fixFlags = trioFlagsNormalize(flags);
    imp->fixIdentifier = pbIdentifierCreate();
    imp->extErrorSignal = pbSignalCreate();
    imp->intWatermark = -1;
    imp->extWatermarkReachedSignal = pbSignalCreate();
    imp->extClosedSignal = pbSignalCreate();

    pb::Ref<trBackend> replaced;
    if (predecessor) {
        pb::MonitorGuard guard(predecessor->monitor);
        replaced = pb::retain(predecessor->intBackend);
    }
    // The trace system calls start and replays its state before this returns; with a predecessor
    // it ends that one in the same step.
    pb::Ref<trBackend> registration = pb::adopt(
        trBackendCreate(onStart, onEnd, onTimeSync, onStreamStart, onStreamEnd, onSetProperty, onDelProperty,
                        onMessage, onSetLink, onDelLink, onToolSpecificData, trio___BackendImpObj(imp.get()),
                        replaced.get()));
    {
        pb::MonitorGuard guard(imp->monitor);
        imp->intBackend = registration.release();
        // The replay does not count towards the watermark.
        imp->intBytesQueued = 0;
    }
    pbProcessSchedule(imp->process);
    return imp.release();
}

void trio___BackendImpHalt(trio___BackendImp *imp)
{
    PB_ASSERT(imp);
    pb::Ref<trBackend> registration;
    {
        pb::MonitorGuard guard(imp->monitor);
        PB_ASSERT(imp->intBackend);
        registration = pb::adopt(std::exchange(imp->intBackend, nullptr));
    }
    // Not under the monitor: removing the registration calls end, which takes it.
}

trioVersion trio___BackendImpVersion(trio___BackendImp *imp) { return imp->fixVersion; }

trioFlags trio___BackendImpFlags(trio___BackendImp *imp) { return imp->fixFlags; }

pbIdentifier *trio___BackendImpIdentifier(trio___BackendImp *imp) { return pbIdentifierRetain(imp->fixIdentifier); }

pbSignal *trio___BackendImpErrorSignal(trio___BackendImp *imp) { return imp->extErrorSignal; }

pbSignal *trio___BackendImpWatermarkReachedSignal(trio___BackendImp *imp) { return imp->extWatermarkReachedSignal; }

pbSignal *trio___BackendImpClosedSignal(trio___BackendImp *imp) { return imp->extClosedSignal; }

PB_INT trio___BackendImpWatermark(trio___BackendImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return imp->intWatermark;
}

void trio___BackendImpSetWatermark(trio___BackendImp *imp, PB_INT watermark)
{
    PB_ASSERT(watermark >= 0);
    pb::MonitorGuard guard(imp->monitor);
    imp->intWatermark = watermark;
    if (imp->intBytesQueued >= watermark) pbSignalAssert(imp->extWatermarkReachedSignal);
}

void trio___BackendImpDelWatermark(trio___BackendImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    imp->intWatermark = -1;
}

PB_INT trio___BackendImpDbgFreeChunks(trio___BackendImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return imp->intChunkFreeLength;
}

}  // extern "C"
