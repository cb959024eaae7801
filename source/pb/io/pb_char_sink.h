/* Character sinks: the generic interface for text output as code points. A sink is a write and a
   flush function with a closure object; it latches the first failure. */
#pragma once

#include <stdarg.h>

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct pbCharSink pbCharSink;

/* Takes charCount (> 0) code points; false reports failure. */
typedef PB_BOOL (*pbCharSinkWriteFunc)(pbObj *closure, const PB_CHAR *chars, PB_INT charCount);
typedef PB_BOOL (*pbCharSinkFlushFunc)(pbObj *closure);

PB_BOOL pbCharSinkError(pbCharSink *cs);

/* Every write returns false on failure and once the sink has failed. */
PB_BOOL pbCharSinkWrite(pbCharSink *cs, pbString *pbs);
PB_BOOL pbCharSinkWriteCstr(pbCharSink *cs, const char *cstr, PB_INT cstrLength);
PB_BOOL pbCharSinkWriteWcstr(pbCharSink *cs, const PB_CHAR *wcstr, PB_INT wcstrLength);
PB_BOOL pbCharSinkWriteFormat(pbCharSink *cs, pbString *fmt, ...);
PB_BOOL pbCharSinkWriteFormatArgList(pbCharSink *cs, pbString *fmt, va_list argList);
PB_BOOL pbCharSinkWriteFormatCstr(pbCharSink *cs, const char *fmt, PB_INT fmtLength, ...);
PB_BOOL pbCharSinkWriteFormatCstrArgList(pbCharSink *cs, const char *fmt, PB_INT fmtLength, va_list argList);
PB_BOOL pbCharSinkWriteFormatWcstr(pbCharSink *cs, const PB_CHAR *fmt, PB_INT fmtLength, ...);
PB_BOOL pbCharSinkWriteFormatWcstrArgList(pbCharSink *cs, const PB_CHAR *fmt, PB_INT fmtLength, va_list argList);
PB_BOOL pbCharSinkWriteLeading(pbCharSink *cs, pbString *pbs, PB_INT count);
PB_BOOL pbCharSinkWriteTrailing(pbCharSink *cs, pbString *pbs, PB_INT count);
/* count code points from offset in one call of the write function. */
PB_BOOL pbCharSinkWriteInner(pbCharSink *cs, pbString *pbs, PB_INT offset, PB_INT count);
/* Everything but that range: the code points before it, then those after it, in up to two calls. */
PB_BOOL pbCharSinkWriteOuter(pbCharSink *cs, pbString *pbs, PB_INT offset, PB_INT count);
PB_BOOL pbCharSinkWriteChars(pbCharSink *cs, const PB_CHAR *chars, PB_INT count);
PB_BOOL pbCharSinkWriteChar(pbCharSink *cs, PB_CHAR ch);
PB_BOOL pbCharSinkFlush(pbCharSink *cs);

PB_EXTERN_C_END

/* The last release flushes the sink, then releases the closure. */
PB_TYPE_DECLARE(pb, PB_CHAR_SINK, pbCharSink, pbCharSink);
