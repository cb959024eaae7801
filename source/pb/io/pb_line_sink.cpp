/* Line sinks: the error latch, the line counter and the calls of the write and flush functions. */
#include "pb/io/pb_line_sink.h"
#include "pb/io/pb_line_sink_private.h"

#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"

// Passes lines, one string per call, to a write function supplied at creation, with a flush
// function beside it. The variants that take C strings, formats or ranges first build a temporary
// string or vector, then hand it to an adopting helper that releases it after the write. Each
// write path ends in writeLine, which counts the lines accepted. The first false from either
// function sets the error flag; from then on writes and flushes return false without calling out,
// and nothing here clears the flag.
struct pbLineSink {
    pbObj obj;
    pbLineSinkWriteFunc writeFunc;
    pbLineSinkFlushFunc flushFunc;
    pb::Closure<> closure;
    PB_BOOL error;
    // Lines the write function accepted; a later failed flush does not take them back.
    PB_INT linesWritten;
};

namespace {

// The flush must come before the closure is cleared, because the flush function is called through
// it. Its result is dropped here, so a caller who needs to know whether the last lines got out
// must flush before giving up the last reference.
void lineSinkFree(pbObj *obj)
{
    auto *ls = (pbLineSink *)obj;
    pbLineSinkFlush(ls);
    ls->closure.clear();
}

// Does not test the error flag itself: both callers do so first, and the vector loop stops at the
// first failure.
bool writeLine(pbLineSink *ls, pbString *line)
{
    if (!ls->closure.call(ls->writeFunc, line)) {
        ls->error = true;
        return false;
    }
    // At PB_INT_MAX the count stays put instead of overflowing, and the line still succeeds.
    if (ls->linesWritten < PB_INT_MAX) ls->linesWritten++;
    return true;
}

// Takes over the caller's reference and drops it on return, whether or not the write succeeds. The
// string is built before the flag is tested, so a failed sink still pays for the conversion.
PB_BOOL writeAdopted(pbLineSink *ls, pbString *adopted)
{
    pb::Ref<pbString> line = pb::adopt(adopted);
    return pbLineSinkWrite(ls, line.get());
}

PB_BOOL writeLinesAdopted(pbLineSink *ls, pbVector *adopted)
{
    pb::Ref<pbVector> lines = pb::adopt(adopted);
    return pbLineSinkWriteLines(ls, lines.get());
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_LINE_SINK, pbLineSink, pbLineSink, lineSinkFree, nullptr, nullptr);

extern "C" {

// Both functions are required: a sink with nothing to flush needs a flush function that returns
// true, since false would set the error flag.
pbLineSink *pb___LineSinkCreate(pbLineSinkWriteFunc writeFunc, pbLineSinkFlushFunc flushFunc, pbObj *closure)
{
    PB_ASSERT(writeFunc);
    PB_ASSERT(flushFunc);
    auto *ls = pbLineSinkCreateObj();
    ls->writeFunc = writeFunc;
    ls->flushFunc = flushFunc;
    ls->closure.retain(closure);
    ls->error = false;
    ls->linesWritten = 0;
    return ls;
}

PB_BOOL pbLineSinkError(pbLineSink *ls)
{
    PB_ASSERT(ls);
    return ls->error;
}

PB_INT pbLineSinkLinesWritten(pbLineSink *ls)
{
    PB_ASSERT(ls);
    return ls->linesWritten;
}

PB_BOOL pbLineSinkWrite(pbLineSink *ls, pbString *pbs)
{
    PB_ASSERT(ls);
    PB_ASSERT(pbs);
    if (ls->error) return false;
    return writeLine(ls, pbs);
}

PB_BOOL pbLineSinkWriteCstr(pbLineSink *ls, const char *cstr, PB_INT cstrLength)
{
    PB_ASSERT(ls);
    return writeAdopted(ls, pbStringCreateFromCstr(cstr, cstrLength));
}

PB_BOOL pbLineSinkWriteWcstr(pbLineSink *ls, const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    PB_ASSERT(ls);
    return writeAdopted(ls, pbStringCreateFromWcstr(wcstr, wcstrLength));
}

PB_BOOL pbLineSinkWriteFormat(pbLineSink *ls, pbString *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    PB_BOOL ok = pbLineSinkWriteFormatArgList(ls, fmt, args);
    va_end(args);
    return ok;
}

PB_BOOL pbLineSinkWriteFormatArgList(pbLineSink *ls, pbString *fmt, va_list argList)
{
    PB_ASSERT(ls);
    return writeAdopted(ls, pbStringCreateFromFormatArgList(fmt, argList));
}

PB_BOOL pbLineSinkWriteFormatCstr(pbLineSink *ls, const char *fmt, PB_INT fmtLength, ...)
{
    va_list args;
    va_start(args, fmtLength);
    PB_BOOL ok = pbLineSinkWriteFormatCstrArgList(ls, fmt, fmtLength, args);
    va_end(args);
    return ok;
}

PB_BOOL pbLineSinkWriteFormatCstrArgList(pbLineSink *ls, const char *fmt, PB_INT fmtLength, va_list argList)
{
    PB_ASSERT(ls);
    return writeAdopted(ls, pbStringCreateFromFormatCstrArgList(fmt, fmtLength, argList));
}

PB_BOOL pbLineSinkWriteFormatWcstr(pbLineSink *ls, const PB_CHAR *fmt, PB_INT fmtLength, ...)
{
    va_list args;
    va_start(args, fmtLength);
    PB_BOOL ok = pbLineSinkWriteFormatWcstrArgList(ls, fmt, fmtLength, args);
    va_end(args);
    return ok;
}

PB_BOOL pbLineSinkWriteFormatWcstrArgList(pbLineSink *ls, const PB_CHAR *fmt, PB_INT fmtLength, va_list argList)
{
    PB_ASSERT(ls);
    return writeAdopted(ls, pbStringCreateFromFormatWcstrArgList(fmt, fmtLength, argList));
}

PB_BOOL pbLineSinkWriteLeading(pbLineSink *ls, pbString *pbs, PB_INT count)
{
    PB_ASSERT(ls);
    return writeAdopted(ls, pbStringCreateFromLeading(pbs, count));
}

PB_BOOL pbLineSinkWriteTrailing(pbLineSink *ls, pbString *pbs, PB_INT count)
{
    PB_ASSERT(ls);
    return writeAdopted(ls, pbStringCreateFromTrailing(pbs, count));
}

PB_BOOL pbLineSinkWriteInner(pbLineSink *ls, pbString *pbs, PB_INT offset, PB_INT count)
{
    PB_ASSERT(ls);
    return writeAdopted(ls, pbStringCreateFromInner(pbs, offset, count));
}

PB_BOOL pbLineSinkWriteOuter(pbLineSink *ls, pbString *pbs, PB_INT offset, PB_INT count)
{
    PB_ASSERT(ls);
    return writeAdopted(ls, pbStringCreateFromOuter(pbs, offset, count));
}

// Not all or nothing: if the third of five lines fails, the first two stay written and counted,
// and the last two are not tried. An empty vector gives true unless the sink has already failed.
PB_BOOL pbLineSinkWriteLines(pbLineSink *ls, pbVector *vec)
{
    PB_ASSERT(ls);
    PB_ASSERT(vec);
    if (ls->error) return false;
    const PB_INT length = pbVectorLength(vec);
    for (PB_INT i = 0; i < length; i++) {
        pbObj *item = pbVectorBacking(vec)[i];
        // Checked before the cast below, which would accept an object of another sort.
        PB_ASSERT(item && pbObjSort( item ) == pbStringSort());
        if (!writeLine(ls, (pbString *)item)) return false;
    }
    return true;
}

PB_BOOL pbLineSinkWriteLinesLeading(pbLineSink *ls, pbVector *vec, PB_INT count)
{
    PB_ASSERT(ls);
    return writeLinesAdopted(ls, pbVectorCreateFromLeading(vec, count));
}

PB_BOOL pbLineSinkWriteLinesTrailing(pbLineSink *ls, pbVector *vec, PB_INT count)
{
    PB_ASSERT(ls);
    return writeLinesAdopted(ls, pbVectorCreateFromTrailing(vec, count));
}

// Offset and count select whole lines of the vector, not characters.
PB_BOOL pbLineSinkWriteLinesInner(pbLineSink *ls, pbVector *vec, PB_INT offset, PB_INT count)
{
    PB_ASSERT(ls);
    return writeLinesAdopted(ls, pbVectorCreateFromInner(vec, offset, count));
}

PB_BOOL pbLineSinkWriteLinesOuter(pbLineSink *ls, pbVector *vec, PB_INT offset, PB_INT count)
{
    PB_ASSERT(ls);
    return writeLinesAdopted(ls, pbVectorCreateFromOuter(vec, offset, count));
}

PB_BOOL pbLineSinkFlush(pbLineSink *ls)
{
    PB_ASSERT(ls);
    if (ls->error) return false;
    if (ls->closure.call(ls->flushFunc)) return true;
    ls->error = true;
    return false;
}

}  // extern "C"
