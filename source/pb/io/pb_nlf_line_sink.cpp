/* NLF line sinks: a line, then its newline, as writes on the character sink. */
#include "pb/io/pb_line_sink_private.h"
#include "pb/io/pb_nlf_line_sink.h"

// Passes each line to a character sink, as one write for its text and one or two for the newline.
// The line sink handed to callers carries this object as its closure, so its writes and flushes
// come back to the callbacks below. Destination and flags are set at creation, and the flags stay
// the same for the object's whole life.
struct pbNlfLineSink {
    pbObj obj;
    pbCharSink *dest;
    pbNlfFlags flags;
};

namespace {

void nlfLineSinkFree(pbObj *obj)
{
    auto *nls = (pbNlfLineSink *)obj;
    if (nls->dest) pbCharSinkRelease(nls->dest);
    nls->dest = nullptr;
}

PB_BOOL nlfLineSinkWrite(pbObj *closure, pbString *line)
{
    auto *nls = pbNlfLineSinkFrom(closure);
    // A failed text write ends the call here, so no newline follows a line that was not accepted.
    if (!pbCharSinkWrite(nls->dest, line)) return false;
    const pbNlfFlags flags = nls->flags;
    // The tests run from the lowest bit up and the first match returns: flags 6 (CR and CRLF)
    // writes U+000D alone.
    if (flags & PB_NLF_FLAG_LF) return pbCharSinkWriteChar(nls->dest, 0x0A);
    if (flags & PB_NLF_FLAG_CR) return pbCharSinkWriteChar(nls->dest, 0x0D);
    if (flags & PB_NLF_FLAG_CRLF) return pbCharSinkWriteChar(nls->dest, 0x0D) && pbCharSinkWriteChar(nls->dest, 0x0A);
    if (flags & PB_NLF_FLAG_NEL) return pbCharSinkWriteChar(nls->dest, 0x85);
    if (flags & PB_NLF_FLAG_VT) return pbCharSinkWriteChar(nls->dest, 0x0B);
    if (flags & PB_NLF_FLAG_FF) return pbCharSinkWriteChar(nls->dest, 0x0C);
    if (flags & PB_NLF_FLAG_LS) return pbCharSinkWriteChar(nls->dest, 0x2028);
    if (flags & PB_NLF_FLAG_PS) return pbCharSinkWriteChar(nls->dest, 0x2029);
    return true;
}

PB_BOOL nlfLineSinkFlush(pbObj *closure) { return pbCharSinkFlush(pbNlfLineSinkFrom(closure)->dest); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_NLF_LINE_SINK, pbNlfLineSink, pbNlfLineSink, nlfLineSinkFree, nullptr, nullptr);

extern "C" {

pbNlfLineSink *pbNlfLineSinkCreate(pbCharSink *dest, pbNlfFlags flags)
{
    PB_ASSERT(dest);
    auto *nls = pbNlfLineSinkCreateObj();
    nls->dest = pbCharSinkRetain(dest);
    nls->flags = pbNlfFlagsNormalize(flags);
    return nls;
}

pbLineSink *pbNlfLineSinkLineSink(pbNlfLineSink *nls)
{
    PB_ASSERT(nls);
    return pb___LineSinkCreate(nlfLineSinkWrite, nlfLineSinkFlush, pbNlfLineSinkObj(nls));
}

pbNlfFlags pbNlfLineSinkNlfFlags(pbNlfLineSink *nls)
{
    PB_ASSERT(nls);
    return nls->flags;
}

}  // extern "C"
