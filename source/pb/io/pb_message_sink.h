/* Message sinks: where tools write their messages. A sink is a write function, a flush function
   and a closure; it latches its first failure and remembers the highest level it was given. It
   never filters by level. One writer at a time. */
#pragma once

#include <stdarg.h>

#include "pb/io/pb_message.h"

PB_EXTERN_C_BEGIN

typedef struct pbMessageSink pbMessageSink;

typedef PB_BOOL (*pb___MessageSinkWriteFunc)(pbObj *closure, pbMessage *msg);
typedef PB_BOOL (*pb___MessageSinkFlushFunc)(pbObj *closure);

/* The closure may be null; it is retained. */
pbMessageSink *pb___MessageSinkCreate(pb___MessageSinkWriteFunc writeFunc, pb___MessageSinkFlushFunc flushFunc,
                                      pbObj *closure);

PB_BOOL pbMessageSinkError(pbMessageSink *ms);
/* The highest level written so far, at least PB_MESSAGE_LEVEL_NORMAL. */
PB_INT pbMessageSinkLevel(pbMessageSink *ms);
PB_INT pbMessageSinkMessagesWritten(pbMessageSink *ms);

PB_BOOL pbMessageSinkWriteMessage(pbMessageSink *ms, pbMessage *msg);
/* Every message goes through, also after a failure; true when all were written. */
PB_BOOL pbMessageSinkWriteMessages(pbMessageSink *ms, pbVector *vec);

PB_BOOL pbMessageSinkWrite(pbMessageSink *ms, PB_INT level, pbLocation *location, pbString *text);
PB_BOOL pbMessageSinkWriteCstr(pbMessageSink *ms, PB_INT level, pbLocation *location, const char *text,
                               PB_INT textLength);
PB_BOOL pbMessageSinkWriteWcstr(pbMessageSink *ms, PB_INT level, pbLocation *location, const PB_CHAR *text,
                                PB_INT textLength);
PB_BOOL pbMessageSinkWriteFormat(pbMessageSink *ms, PB_INT level, pbLocation *location, pbString *format, ...);
PB_BOOL pbMessageSinkWriteFormatCstr(pbMessageSink *ms, PB_INT level, pbLocation *location, const char *format,
                                     PB_INT formatLength, ...);
PB_BOOL pbMessageSinkWriteFormatWcstr(pbMessageSink *ms, PB_INT level, pbLocation *location,
                                      const PB_CHAR *format, PB_INT formatLength, ...);

PB_BOOL pbMessageSinkFlush(pbMessageSink *ms);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_MESSAGE_SINK, pbMessageSink, pbMessageSink);
