/* Byte sinks: range checks, the error latch and the calls of the write and flush functions. */
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_sink_internal.h"

#include "pb/runtime/pb_closure.h"
#include "pb/sys/pb_int.h"

// Passes bytes from buffers or plain arrays on to a write function that works on the closure
// object. Buffer writes come down to a range or its complement, checked before a byte moves, and
// then go through write(). Failed writes and failed flushes set the same latch, and nothing here
// clears it, so a caller can issue a run of writes and look at the error once at the end.
struct pbByteSink {
    pbObj obj;
    pbByteSinkWriteFunc writeFunc;
    pbByteSinkFlushFunc flushFunc;
    pb::Closure<> closure;
    PB_BOOL error;
};

namespace {

// The flush must come before the closure is cleared, because the flush function works on that
// object. Its result is lost here: a caller that has to know whether the last bytes arrived must
// flush before the final release.
void byteSinkFree(pbObj *obj)
{
    auto *bs = (pbByteSink *)obj;
    pbByteSinkFlush(bs);
    bs->closure.clear();
}

/* One call of the write function; a failure latches. */
bool write(pbByteSink *bs, const uint8_t *bytes, PB_INT byteCount)
{
    if (bs->closure.call(bs->writeFunc, bytes, byteCount)) return true;
    bs->error = true;
    return false;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_BYTE_SINK, pbByteSink, pbByteSink, byteSinkFree, nullptr, nullptr);

/* The checks of a range of buf; shared by the inner and outer writes so both report this file. */
#define PB___BYTE_SINK_CHECK_RANGE()                                                               \
    do {                                                                                           \
        PB_ASSERT(bs);                                                                             \
        PB_ASSERT(byteOffset >= 0);                                                                \
        PB_ASSERT(byteCount >= 0);                                                                 \
        PB_ASSERT(byteOffset == 0 || buf);                                                         \
        PB_ASSERT(byteCount == 0 || buf);                                                          \
        PB_ASSERT(PB_INT_ADD_OK( byteOffset, byteCount ));                                         \
        PB_ASSERT(byteOffset + byteCount == 0 || byteOffset + byteCount <= pbBufferLength( buf )); \
    } while (0)

extern "C" {

pbByteSink *pb___ByteSinkCreate(pbByteSinkWriteFunc writeFunc, pbByteSinkFlushFunc flushFunc, pbObj *closure)
{
    PB_ASSERT(writeFunc);
    PB_ASSERT(flushFunc);
    auto *bs = pbByteSinkCreateObj();
    bs->writeFunc = writeFunc;
    bs->flushFunc = flushFunc;
    bs->closure.retain(closure);
    bs->error = false;
    return bs;
}

PB_BOOL pbByteSinkError(pbByteSink *bs)
{
    PB_ASSERT(bs);
    return bs->error;
}

PB_BOOL pbByteSinkWrite(pbByteSink *bs, pbBuffer *buf)
{
    PB_ASSERT(buf);
    return pbByteSinkWriteInner(bs, buf, 0, pbBufferLength(buf));
}

PB_BOOL pbByteSinkWriteLeading(pbByteSink *bs, pbBuffer *buf, PB_INT byteCount)
{
    return pbByteSinkWriteInner(bs, buf, 0, byteCount);
}

PB_BOOL pbByteSinkWriteTrailing(pbByteSink *bs, pbBuffer *buf, PB_INT byteCount)
{
    PB_ASSERT(buf);
    PB_ASSERT(PB_INT_SUB_OK( pbBufferLength( buf ), byteCount ));
    // Length 10 and count 4 start at offset 6. A count above the length would make the offset
    // negative, which the range check of pbByteSinkWriteInner rejects.
    return pbByteSinkWriteInner(bs, buf, pbBufferLength(buf) - byteCount, byteCount);
}

PB_BOOL pbByteSinkWriteInner(pbByteSink *bs, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount)
{
    PB___BYTE_SINK_CHECK_RANGE();
    // A null buf gets no further than this line, since the range check lets it pass with offset
    // and count 0 only.
    if (byteOffset == 0 && byteCount == 0) return !bs->error;
    if (bs->error) return false;
    // An empty range further into the buffer also ends here, as the write function is promised a
    // count above 0.
    if (byteCount == 0) return true;
    return write(bs, pbBufferBacking(buf) + byteOffset, byteCount);
}

PB_BOOL pbByteSinkWriteOuter(pbByteSink *bs, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount)
{
    PB___BYTE_SINK_CHECK_RANGE();
    if (bs->error) return false;
    // Null passes the check with an empty range only, so there is nothing around it to write.
    if (!buf) return true;
    const uint8_t *bytes = pbBufferBacking(buf);
    const PB_INT length = pbBufferLength(buf);
    // For 10 bytes with offset 3 and count 4, this writes bytes 0 to 2; tail is then 7, and the
    // last call writes bytes 7 to 9. If the first call fails the second is not made, but if the
    // second fails the leading bytes have already gone out.
    if (byteOffset > 0 && !write(bs, bytes, byteOffset)) return false;
    const PB_INT tail = byteOffset + byteCount;
    if (tail == length) return true;
    return write(bs, bytes + tail, length - tail);
}

PB_BOOL pbByteSinkWriteBytes(pbByteSink *bs, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(bs);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(byteCount == 0 || bytes);
    if (bs->error) return false;
    if (byteCount == 0) return true;
    return write(bs, (const uint8_t *)bytes, byteCount);
}

PB_BOOL pbByteSinkFlush(pbByteSink *bs)
{
    PB_ASSERT(bs);
    if (bs->error) return false;
    if (bs->closure.call(bs->flushFunc)) return true;
    bs->error = true;
    return false;
}

}  // extern "C"
