/* Character sinks: range checks, the error latch and the calls of the write and flush functions. */
#include "pb/io/pb_char_sink.h"
#include "pb/io/pb_char_sink_private.h"

#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"

// Passes code points on to a write function that works on the closure object. C strings, wide
// strings and formatted text are first turned into a temporary string, which then takes the same
// path as a caller's own string: range check, latch test, one call of the write function. Plain
// arrays skip the string and go straight to the latch test. A failed write or flush sets the latch
// for good, and later writes and flushes return false without calling the closure's functions.
struct pbCharSink {
    pbObj obj;
    pbCharSinkWriteFunc writeFunc;
    pbCharSinkFlushFunc flushFunc;
    pb::Closure<> closure;
    PB_BOOL error;
};

namespace {

// Flushes while the closure is still held, since the flush function needs it. On a sink that has
// already failed the flush function is not called, and a failure at this point reaches nobody.
void charSinkFree(pbObj *obj)
{
    auto *cs = (pbCharSink *)obj;
    pbCharSinkFlush(cs);
    cs->closure.clear();
}

// Makes one call of the write function and latches its failure. It tests neither the latch nor the
// count, so callers must do both first.
bool charSinkWrite(pbCharSink *cs, const PB_CHAR *chars, PB_INT count)
{
    if (cs->closure.call(cs->writeFunc, chars, count)) return true;
    cs->error = true;
    return false;
}

// Takes over the caller's reference to a newly created string and drops it on return, whether the
// write succeeds or not. The string is built before the latch is looked at, so a failed sink still
// costs the conversion.
PB_BOOL writeAdopted(pbCharSink *cs, pbString *adopted)
{
    pb::Ref<pbString> pbs = pb::adopt(adopted);
    return pbCharSinkWrite(cs, pbs.get());
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_CHAR_SINK, pbCharSink, pbCharSink, charSinkFree, nullptr, nullptr);

// Expects cs, pbs, offset and count under these names in the calling function. The overflow check
// has to stand before the sum is formed. Offset 3 with count 4 needs a string of at least 7 code
// points; a null pbs passes only with both at 0, and then its length is not asked for.
#define PB___CHAR_SINK_CHECK_RANGE()                                                               \
    do {                                                                                           \
        PB_ASSERT(cs);                                                                             \
        PB_ASSERT(offset >= 0);                                                                    \
        PB_ASSERT(count >= 0);                                                                     \
        PB_ASSERT(offset == 0 || pbs);                                                             \
        PB_ASSERT(count == 0 || pbs);                                                              \
        PB_ASSERT(PB_INT_ADD_OK( offset, count ));                                                 \
        PB_ASSERT(offset + count == 0 || offset + count <= pbStringLength( pbs ));                 \
    } while (0)

extern "C" {

pbCharSink *pb___CharSinkCreate(pbCharSinkWriteFunc writeFunc, pbCharSinkFlushFunc flushFunc, pbObj *closure)
{
    PB_ASSERT(writeFunc);
    PB_ASSERT(flushFunc);
    auto *cs = pbCharSinkCreateObj();
    cs->writeFunc = writeFunc;
    cs->flushFunc = flushFunc;
    cs->closure.retain(closure);
    cs->error = false;
    return cs;
}

PB_BOOL pbCharSinkError(pbCharSink *cs)
{
    PB_ASSERT(cs);
    return cs->error;
}

PB_BOOL pbCharSinkWrite(pbCharSink *cs, pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbCharSinkWriteInner(cs, pbs, 0, pbStringLength(pbs));
}

PB_BOOL pbCharSinkWriteCstr(pbCharSink *cs, const char *cstr, PB_INT cstrLength)
{
    // Checked here as well, so that a null sink is caught before the string is created.
    PB_ASSERT(cs);
    return writeAdopted(cs, pbStringCreateFromCstr(cstr, cstrLength));
}

PB_BOOL pbCharSinkWriteWcstr(pbCharSink *cs, const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    PB_ASSERT(cs);
    return writeAdopted(cs, pbStringCreateFromWcstr(wcstr, wcstrLength));
}

PB_BOOL pbCharSinkWriteFormat(pbCharSink *cs, pbString *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    PB_BOOL ok = pbCharSinkWriteFormatArgList(cs, fmt, args);
    va_end(args);
    return ok;
}

// The caller keeps the duty to call va_end, and should not read further arguments from argList
// afterwards, because its state is then indeterminate.
PB_BOOL pbCharSinkWriteFormatArgList(pbCharSink *cs, pbString *fmt, va_list argList)
{
    PB_ASSERT(cs);
    return writeAdopted(cs, pbStringCreateFromFormatArgList(fmt, argList));
}

PB_BOOL pbCharSinkWriteFormatCstr(pbCharSink *cs, const char *fmt, PB_INT fmtLength, ...)
{
    va_list args;
    // The variable arguments begin after fmtLength, so that parameter has to be named here and not
    // fmt.
    va_start(args, fmtLength);
    PB_BOOL ok = pbCharSinkWriteFormatCstrArgList(cs, fmt, fmtLength, args);
    va_end(args);
    return ok;
}

PB_BOOL pbCharSinkWriteFormatCstrArgList(pbCharSink *cs, const char *fmt, PB_INT fmtLength, va_list argList)
{
    PB_ASSERT(cs);
    return writeAdopted(cs, pbStringCreateFromFormatCstrArgList(fmt, fmtLength, argList));
}

PB_BOOL pbCharSinkWriteFormatWcstr(pbCharSink *cs, const PB_CHAR *fmt, PB_INT fmtLength, ...)
{
    va_list args;
    va_start(args, fmtLength);
    PB_BOOL ok = pbCharSinkWriteFormatWcstrArgList(cs, fmt, fmtLength, args);
    va_end(args);
    return ok;
}

PB_BOOL pbCharSinkWriteFormatWcstrArgList(pbCharSink *cs, const PB_CHAR *fmt, PB_INT fmtLength, va_list argList)
{
    PB_ASSERT(cs);
    return writeAdopted(cs, pbStringCreateFromFormatWcstrArgList(fmt, fmtLength, argList));
}

PB_BOOL pbCharSinkWriteLeading(pbCharSink *cs, pbString *pbs, PB_INT count)
{
    return pbCharSinkWriteInner(cs, pbs, 0, count);
}

PB_BOOL pbCharSinkWriteTrailing(pbCharSink *cs, pbString *pbs, PB_INT count)
{
    PB_ASSERT(pbs);
    PB_ASSERT(PB_INT_SUB_OK( pbStringLength( pbs ), count ));
    // For length 10 and count 4 this writes from offset 6; count 0 gives offset 10, an empty range
    // that passes the check.
    return pbCharSinkWriteInner(cs, pbs, pbStringLength(pbs) - count, count);
}

PB_BOOL pbCharSinkWriteInner(pbCharSink *cs, pbString *pbs, PB_INT offset, PB_INT count)
{
    PB___CHAR_SINK_CHECK_RANGE();
    // With nothing to write, the answer is just the state of the latch. A null pbs always returns
    // here.
    if (offset == 0 && count == 0) return !cs->error;
    if (cs->error) return false;
    if (count == 0) return true;
    return charSinkWrite(cs, pbStringBacking(pbs) + offset, count);
}

PB_BOOL pbCharSinkWriteOuter(pbCharSink *cs, pbString *pbs, PB_INT offset, PB_INT count)
{
    PB___CHAR_SINK_CHECK_RANGE();
    if (cs->error) return false;
    if (!pbs) return true;
    const PB_CHAR *chars = pbStringBacking(pbs);
    const PB_INT length = pbStringLength(pbs);
    // With 8 code points, offset 2 and count 3, this writes 0 and 1, and the last call writes 5 to
    // 7. A range that starts at 0 or reaches the end saves one of the calls, and a range over the
    // whole string makes none and returns true.
    if (offset > 0 && !charSinkWrite(cs, chars, offset)) return false;
    const PB_INT tail = offset + count;
    if (tail == length) return true;
    return charSinkWrite(cs, chars + tail, length - tail);
}

PB_BOOL pbCharSinkWriteChars(pbCharSink *cs, const PB_CHAR *chars, PB_INT count)
{
    PB_ASSERT(cs);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count == 0 || chars);
    if (cs->error) return false;
    if (count == 0) return true;
    return charSinkWrite(cs, chars, count);
}

// The address is that of the parameter, which is gone after the return, so a write function must
// have taken the code point by then.
PB_BOOL pbCharSinkWriteChar(pbCharSink *cs, PB_CHAR ch) { return pbCharSinkWriteChars(cs, &ch, 1); }

PB_BOOL pbCharSinkFlush(pbCharSink *cs)
{
    PB_ASSERT(cs);
    if (cs->error) return false;
    if (cs->closure.call(cs->flushFunc)) return true;
    // A failed flush counts like a failed write: what was accepted earlier may not have arrived,
    // so the sink takes no more.
    cs->error = true;
    return false;
}

}  // extern "C"
