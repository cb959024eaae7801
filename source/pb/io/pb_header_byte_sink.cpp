/* The header byte sink. */
#include "pb/io/pb_header_byte_sink.h"
#include "pb/io/pb_header_byte_sink_private.h"

#include "pb/base/pb_buffer.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_sink_internal.h"
#include "pb/io/pb_header.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Puts an encoded header in front of the data written to another byte sink. Creation writes the
// header text straight to the wrapped sink, so it precedes whatever is written through the sinks
// handed out later. Those forward writes and flushes unchanged, with this object as their closure.
// This function releases the two references taken at creation, of which the header may be null.
void sinkFree(pbObj *obj)
{
    auto *hbs = (pbHeaderByteSink *)obj;
    if (hbs->byteSink) pbByteSinkRelease(hbs->byteSink);
    if (hbs->header) pbHeaderRelease(hbs->header);
    hbs->byteSink = nullptr;
    hbs->header = nullptr;
}

PB_BOOL sinkWrite(pbObj *closure, const uint8_t *bytes, PB_INT byteCount)
{
    return pbByteSinkWriteBytes(((pbHeaderByteSink *)closure)->byteSink, bytes, byteCount);
}

PB_BOOL sinkFlush(pbObj *closure) { return pbByteSinkFlush(((pbHeaderByteSink *)closure)->byteSink); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_HEADER_BYTE_SINK, pbHeaderByteSink, pbHeaderByteSink, sinkFree, nullptr, nullptr);

extern "C" {

pbHeaderByteSink *pbHeaderByteSinkCreate(pbByteSink *byteSink, pbHeader *header)
{
    PB_ASSERT(byteSink);
    pbHeaderByteSink *hbs = pbHeaderByteSinkCreateObj();
    hbs->byteSink = pbByteSinkRetain(byteSink);
    if (header) {
        hbs->header = pbHeaderRetain(header);
        auto text = pb::adopt(pbHeaderEncode(header));
        // The encoder returns null for a store nested too deeply, so callers must not pass such a
        // header.
        PB_ASSERT(text);
        pbByteSinkWrite(byteSink, text.get());
    }
    return hbs;
}

pbByteSink *pbHeaderByteSinkByteSink(pbHeaderByteSink *hbs)
{
    PB_ASSERT(hbs);
    // Every call makes a new sink over the same wrapped one, so writes through several of them
    // land in call order.
    return pb___ByteSinkCreate(sinkWrite, sinkFlush, pbHeaderByteSinkObj(hbs));
}

pbHeader *pbHeaderByteSinkHeader(pbHeaderByteSink *hbs)
{
    PB_ASSERT(hbs);
    return hbs->header ? pbHeaderRetain(hbs->header) : nullptr;
}

PB_BOOL pbHeaderByteSinkHasHeader(pbHeaderByteSink *hbs)
{
    PB_ASSERT(hbs);
    return hbs->header != nullptr;
}

}  // extern "C"
