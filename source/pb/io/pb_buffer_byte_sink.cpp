/* Buffer byte sinks: the write function appends to the collected buffer. */
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_byte_sink_internal.h"

// Collects the bytes written through byte sinks in one buffer. The object is the closure of each
// sink made from it, so several sinks append to the same buffer in the order of their writes.
// Nothing is held back on the way, which is why the flush function has no work to do.
struct pbBufferByteSink {
    pbObj obj;
    pbBuffer *buffer;
};

namespace {

void bufferByteSinkFree(pbObj *obj)
{
    auto *bbs = (pbBufferByteSink *)obj;
    if (bbs->buffer) pbBufferRelease(bbs->buffer);
    bbs->buffer = nullptr;
}

PB_BOOL bufferByteSinkWrite(pbObj *closure, const uint8_t *bytes, PB_INT byteCount)
{
    auto *bbs = pbBufferByteSinkFrom(closure);
    // Refusing before the append leaves the buffer as it was. The calling sink latches the
    // failure; other sinks on this object keep their own latch.
    if (byteCount > pbBufferSpace(bbs->buffer)) return false;
    pbBufferAppendBytes(&bbs->buffer, bytes, byteCount);
    return true;
}

PB_BOOL bufferByteSinkFlush(pbObj *) { return true; }

}  // namespace

PB_TYPE_DEFINE(pb, PB_BUFFER_BYTE_SINK, pbBufferByteSink, pbBufferByteSink, bufferByteSinkFree, nullptr, nullptr);

extern "C" {

pbBufferByteSink *pbBufferByteSinkCreate(void)
{
    auto *bbs = pbBufferByteSinkCreateObj();
    bbs->buffer = pbBufferCreate();
    return bbs;
}

pbByteSink *pbBufferByteSinkByteSink(pbBufferByteSink *bbs)
{
    PB_ASSERT(bbs);
    return pb___ByteSinkCreate(bufferByteSinkWrite, bufferByteSinkFlush, pbBufferByteSinkObj(bbs));
}

pbBuffer *pbBufferByteSinkBuffer(pbBufferByteSink *bbs)
{
    PB_ASSERT(bbs);
    return pbBufferRetain(bbs->buffer);
}

}  // extern "C"
