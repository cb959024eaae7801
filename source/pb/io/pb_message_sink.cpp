/* Message sinks: the error latch, the message count and the level watermark around the
   creator's write and flush functions. */
#include "pb/io/pb_message_sink.h"

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"

// Passes messages to a creator-supplied write function and records what happened on the way. The
// convenience writers build a message and hand it to writeOwned, which leads to
// pbMessageSinkWriteMessage, the one place where the level, the latch and the count are updated
// for a write. A failed write or flush sets error for good, after which neither function is called
// again. The level goes on rising even then, so it reflects what was reported rather than what was
// delivered.
struct pbMessageSink {
    pbObj obj;
    pb___MessageSinkWriteFunc writeFunc;
    pb___MessageSinkFlushFunc flushFunc;
    pb::Closure<> closure;
    PB_BOOL error;
    PB_INT messagesWritten;
    PB_INT level;
};

namespace {

void sinkFree(pbObj *obj)
{
    pbMessageSink *ms = (pbMessageSink *)obj;
    // The last release is the final chance to push out buffered messages. A failure here has no
    // caller left to report to, so the result is dropped; a sink that has already failed is not
    // flushed.
    if (!ms->error) ms->closure.call(ms->flushFunc);
    // Comes after the flush, which still needs the closure.
    ms->closure.clear();
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_MESSAGE_SINK, pbMessageSink, pbMessageSink, sinkFree, nullptr, nullptr);

namespace {

/* Consumes msg (a new reference). */
PB_BOOL writeOwned(pbMessageSink *ms, pbMessage *msg)
{
    // Releases the message once the write returns, whether it succeeded or not.
    auto held = pb::adopt(msg);
    return pbMessageSinkWriteMessage(ms, held.get());
}

}  // namespace

extern "C" {

pbMessageSink *pb___MessageSinkCreate(pb___MessageSinkWriteFunc writeFunc, pb___MessageSinkFlushFunc flushFunc,
                                      pbObj *closure)
{
    PB_ASSERT(writeFunc);
    PB_ASSERT(flushFunc);
    pbMessageSink *ms = (pbMessageSink *)pb___ObjCreate(sizeof(pbMessageSink), &pb___sort_PB_MESSAGE_SINK);
    ms->writeFunc = writeFunc;
    ms->flushFunc = flushFunc;
    ms->closure.retain(closure);
    ms->error = PB_FALSE;
    ms->messagesWritten = 0;
    // The watermark starts at normal, so a sink given only decorative messages still reports
    // normal.
    ms->level = PB_MESSAGE_LEVEL_NORMAL;
    return ms;
}

PB_BOOL pbMessageSinkError(pbMessageSink *ms)
{
    PB_ASSERT(ms);
    return ms->error;
}

PB_INT pbMessageSinkLevel(pbMessageSink *ms)
{
    PB_ASSERT(ms);
    return ms->level;
}

PB_INT pbMessageSinkMessagesWritten(pbMessageSink *ms)
{
    PB_ASSERT(ms);
    return ms->messagesWritten;
}

PB_BOOL pbMessageSinkWriteMessage(pbMessageSink *ms, pbMessage *msg)
{
    PB_ASSERT(ms);
    PB_ASSERT(msg);
    /* The level counts every message handed over, written or not. */
    PB_INT level = pbMessageLevel(msg);
    // Only ever raises the level: a warning followed by a normal message leaves it at warning.
    if (level > ms->level) ms->level = level;
    if (ms->error) return PB_FALSE;
    if (!ms->closure.call(ms->writeFunc, msg)) {
        ms->error = PB_TRUE;
        return PB_FALSE;
    }
    // The count stops at PB_INT_MAX instead of overflowing.
    if (ms->messagesWritten != PB_INT_MAX) ms->messagesWritten++;
    return PB_TRUE;
}

PB_BOOL pbMessageSinkWriteMessages(pbMessageSink *ms, pbVector *vec)
{
    PB_ASSERT(ms);
    PB_ASSERT(vec);
    // Checks the whole vector before the first write, so a wrong item aborts before any message
    // has gone out.
    PB_ASSERT(pbVectorContainsOnly( vec, pbMessageSort() ));
    // The write function is foreign code; this reference keeps the vector alive even if that code
    // drops another one.
    auto keep = pb::retain(vec);
    PB_BOOL all = PB_TRUE;
    PB_INT length = pbVectorLength(vec);
    // Continues past a failure so that the level still takes in the remaining messages. The latch
    // makes each later write return false without calling the write function.
    for (PB_INT i = 0; i < length; i++)
        if (!pbMessageSinkWriteMessage(ms, pbMessageFrom(pbVectorBacking(vec)[i]))) all = PB_FALSE;
    return all;
}

// The message is built even if the sink has already failed, because its level must still be
// counted.
PB_BOOL pbMessageSinkWrite(pbMessageSink *ms, PB_INT level, pbLocation *location, pbString *text)
{
    return writeOwned(ms, pbMessageCreate(level, location, text));
}

PB_BOOL pbMessageSinkWriteCstr(pbMessageSink *ms, PB_INT level, pbLocation *location, const char *text,
                               PB_INT textLength)
{
    return writeOwned(ms, pbMessageCreateCstr(level, location, text, textLength));
}

PB_BOOL pbMessageSinkWriteWcstr(pbMessageSink *ms, PB_INT level, pbLocation *location, const PB_CHAR *text,
                                PB_INT textLength)
{
    return writeOwned(ms, pbMessageCreateWcstr(level, location, text, textLength));
}

PB_BOOL pbMessageSinkWriteFormat(pbMessageSink *ms, PB_INT level, pbLocation *location, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatting is finished here, so the argument list can be ended before the write function
    // runs.
    pbMessage *msg = pbMessageCreateFormatArgList(level, location, format, args);
    va_end(args);
    return writeOwned(ms, msg);
}

PB_BOOL pbMessageSinkWriteFormatCstr(pbMessageSink *ms, PB_INT level, pbLocation *location, const char *format,
                                     PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    pbMessage *msg = pbMessageCreateFormatCstrArgList(level, location, format, formatLength, args);
    va_end(args);
    return writeOwned(ms, msg);
}

PB_BOOL pbMessageSinkWriteFormatWcstr(pbMessageSink *ms, PB_INT level, pbLocation *location,
                                      const PB_CHAR *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    pbMessage *msg = pbMessageCreateFormatWcstrArgList(level, location, format, formatLength, args);
    va_end(args);
    return writeOwned(ms, msg);
}

// A failed flush sets the same latch as a failed write, so later writes are refused as well.
PB_BOOL pbMessageSinkFlush(pbMessageSink *ms)
{
    PB_ASSERT(ms);
    if (ms->error) return PB_FALSE;
    if (!ms->closure.call(ms->flushFunc)) {
        ms->error = PB_TRUE;
        return PB_FALSE;
    }
    return PB_TRUE;
}

}  // extern "C"
