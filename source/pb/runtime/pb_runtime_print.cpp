/* Printing through the runtime's print function. */
#include "pb/runtime/pb_runtime_print.h"
#include "pb/runtime/pb_runtime_print_private.h"

#include "pb/base/pb_format_arg_list_private.h"
#include "pb/base/pb_stack_trace.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_line_sink.h"
#include "pb/io/pb_line_sink_private.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"

namespace {

// Delivers text to the one print function given at start-up. Each variant, whether it takes
// characters, a format, lines or a stack trace, builds its text first and ends in
// pb___RuntimePrintChars, which holds the lock just for the call to the print function. The two
// sinks lead there as well, so their output is serialised with direct printing. While no function
// is set, text is dropped without an error.
pb___Lock printLock;
pbRuntimePrintFunc printFunc = nullptr;

// The object argument goes unused, as the sinks are created with null for it. Success is reported
// even when no print function is set.
PB_BOOL lineSinkWrite(pbObj *, pbString *line)
{
    pb___RuntimePrint(line);
    return PB_TRUE;
}

PB_BOOL messageSinkWrite(pbObj *, pbMessage *msg)
{
    auto text = pb::adopt(pbMessageToString(msg));
    pb___RuntimePrint(text.get());
    return PB_TRUE;
}

// Nothing is buffered here: a written line has already been passed on when the write returns.
PB_BOOL flushSucceeds(pbObj *) { return PB_TRUE; }

}  // namespace

extern "C" {

void pb___RuntimePrintInitialize(pbRuntimePrintFunc func)
{
    // The lock comes first, since printing takes it as soon as printFunc is set.
    pb___LockInitialize(&printLock);
    printFunc = func;
}

void pb___RuntimePrintFinalize(void)
{
    pb___LockFinalize(&printLock);
    printFunc = nullptr;
}

void pb___RuntimePrintChars(const PB_CHAR *chs, PB_INT chsLength)
{
    PB_ASSERT(chsLength >= 0);
    PB_ASSERT(chs || chsLength == 0);
    // Tested before the lock is taken, so printing before initialisation does not touch a lock
    // that is not set up yet.
    if (!printFunc) return;
    pb::LockGuard guard(&printLock);
    printFunc(chs, chsLength);
}

void pb___RuntimePrint(pbString *pbs)
{
    PB_ASSERT(pbs);
    // Passes the string's own characters with their length, without a copy.
    pb___RuntimePrintChars(pbStringBacking(pbs), pbStringLength(pbs));
}

void pb___RuntimePrintCstr(const char *cstr, PB_INT cstrLength)
{
    PB_ASSERT(cstr);
    auto line = pb::adopt(pbStringCreateFromCstr(cstr, cstrLength));
    pb___RuntimePrint(line.get());
}

void pb___RuntimePrintWcstr(const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    PB_ASSERT(wcstr);
    auto line = pb::adopt(pbStringCreateFromWcstr(wcstr, wcstrLength));
    pb___RuntimePrint(line.get());
}

// The variadic forms only open and close the argument list; the ArgList forms do the work.
void pb___RuntimePrintFormat(pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    pb___RuntimePrintFormatArgList(format, args);
    va_end(args);
}

// Consumes args but does not end it: the caller still has to call va_end and must not read further
// arguments from it.
void pb___RuntimePrintFormatArgList(pbString *format, va_list args)
{
    auto line = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    pb___RuntimePrint(line.get());
}

void pb___RuntimePrintFormatCstr(const char *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    pb___RuntimePrintFormatCstrArgList(format, formatLength, args);
    va_end(args);
}

void pb___RuntimePrintFormatCstrArgList(const char *format, PB_INT formatLength, va_list args)
{
    auto line = pb::adopt(pbStringCreateFromFormatCstrArgList(format, formatLength, args));
    pb___RuntimePrint(line.get());
}

void pb___RuntimePrintFormatWcstr(const PB_CHAR *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    pb___RuntimePrintFormatWcstrArgList(format, formatLength, args);
    va_end(args);
}

void pb___RuntimePrintFormatWcstrArgList(const PB_CHAR *format, PB_INT formatLength, va_list args)
{
    auto line = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, formatLength, args));
    pb___RuntimePrint(line.get());
}

// Each element is a print call of its own with its own turn at the lock, so lines from other
// threads can appear in between. An empty vector prints nothing.
void pb___RuntimePrintLines(pbVector *lines)
{
    PB_ASSERT(lines);
    PB_INT length = pbVectorLength(lines);
    for (PB_INT i = 0; i < length; i++) pb___RuntimePrintFormatCstr("%~o", -1, pbVectorObjAt(lines, i));
}

void pb___RuntimePrintStackTrace(void)
{
    auto trace = pb::adopt(pbStackTraceCreate(1, -1));
    auto lines = pb::adopt(pbStackTraceVector(trace.get()));
    pb___RuntimePrintLines(lines.get());
}

// Needs no state object, because the print function and the lock are file-wide; several sinks can
// exist side by side.
pbLineSink *pb___RuntimePrintLineSinkCreate(void)
{
    return pb___LineSinkCreate(lineSinkWrite, flushSucceeds, nullptr);
}

pbMessageSink *pb___RuntimePrintMessageSinkCreate(void)
{
    return pb___MessageSinkCreate(messageSinkWrite, flushSucceeds, nullptr);
}

}  // extern "C"
