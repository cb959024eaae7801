/* Line sinks: the generic interface for text output one line at a time. A sink is a write and a
   flush function with a closure object; it latches the first failure and counts the lines taken. */
#pragma once

#include <stdarg.h>

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct pbLineSink pbLineSink;

/* Takes one line (without its newline); false reports failure. */
typedef PB_BOOL (*pbLineSinkWriteFunc)(pbObj *closure, pbString *line);
typedef PB_BOOL (*pbLineSinkFlushFunc)(pbObj *closure);

PB_BOOL pbLineSinkError(pbLineSink *ls);
/* Lines the write function accepted, saturating at PB_INT_MAX. */
PB_INT pbLineSinkLinesWritten(pbLineSink *ls);

PB_BOOL pbLineSinkWrite(pbLineSink *ls, pbString *pbs);
PB_BOOL pbLineSinkWriteCstr(pbLineSink *ls, const char *cstr, PB_INT cstrLength);
PB_BOOL pbLineSinkWriteWcstr(pbLineSink *ls, const PB_CHAR *wcstr, PB_INT wcstrLength);
PB_BOOL pbLineSinkWriteFormat(pbLineSink *ls, pbString *fmt, ...);
PB_BOOL pbLineSinkWriteFormatArgList(pbLineSink *ls, pbString *fmt, va_list argList);
PB_BOOL pbLineSinkWriteFormatCstr(pbLineSink *ls, const char *fmt, PB_INT fmtLength, ...);
PB_BOOL pbLineSinkWriteFormatCstrArgList(pbLineSink *ls, const char *fmt, PB_INT fmtLength, va_list argList);
PB_BOOL pbLineSinkWriteFormatWcstr(pbLineSink *ls, const PB_CHAR *fmt, PB_INT fmtLength, ...);
PB_BOOL pbLineSinkWriteFormatWcstrArgList(pbLineSink *ls, const PB_CHAR *fmt, PB_INT fmtLength, va_list argList);
/* That part of the string as one line. */
PB_BOOL pbLineSinkWriteLeading(pbLineSink *ls, pbString *pbs, PB_INT count);
PB_BOOL pbLineSinkWriteTrailing(pbLineSink *ls, pbString *pbs, PB_INT count);
PB_BOOL pbLineSinkWriteInner(pbLineSink *ls, pbString *pbs, PB_INT offset, PB_INT count);
PB_BOOL pbLineSinkWriteOuter(pbLineSink *ls, pbString *pbs, PB_INT offset, PB_INT count);

/* Each string of the vector (or of that part of it) as one line, in order; the first failure
   stops. An item that is not a string aborts. */
PB_BOOL pbLineSinkWriteLines(pbLineSink *ls, pbVector *vec);
PB_BOOL pbLineSinkWriteLinesLeading(pbLineSink *ls, pbVector *vec, PB_INT count);
PB_BOOL pbLineSinkWriteLinesTrailing(pbLineSink *ls, pbVector *vec, PB_INT count);
PB_BOOL pbLineSinkWriteLinesInner(pbLineSink *ls, pbVector *vec, PB_INT offset, PB_INT count);
PB_BOOL pbLineSinkWriteLinesOuter(pbLineSink *ls, pbVector *vec, PB_INT offset, PB_INT count);

PB_BOOL pbLineSinkFlush(pbLineSink *ls);

PB_EXTERN_C_END

/* The last release flushes the sink, then releases the closure. */
PB_TYPE_DECLARE(pb, PB_LINE_SINK, pbLineSink, pbLineSink);
