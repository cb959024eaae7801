/* Buffer byte sources: the read and skip functions advance one offset through the buffer. */
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/io/pb_byte_source_internal.h"

#include <algorithm>

// Serves the bytes of one retained buffer in order through byte sources. Reads and skips take the
// same step: the request is cut to what is left, and the offset moves on by that amount. The
// offset lives in the closure object, so one source continues where another on the same object
// stopped. Running out is no failure here; the count comes back short, and the calling byte source
// latches its end from that.
struct pbBufferByteSource {
    pbObj obj;
    pbBuffer *buffer;
    PB_INT offset;
};

namespace {

void bufferByteSourceFree(pbObj *obj)
{
    auto *bbs = (pbBufferByteSource *)obj;
    if (bbs->buffer) pbBufferRelease(bbs->buffer);
    bbs->buffer = nullptr;
}

/* How many of up to maxByteCount bytes are left from the offset. */
PB_INT available(pbBufferByteSource *bbs, PB_INT maxByteCount)
{
    const PB_INT sourceLength = pbBufferLength(bbs->buffer);
    PB_ASSERT(bbs->offset >= 0);
    PB_ASSERT(bbs->offset <= sourceLength);
    // With 10 bytes and offset 8, a request for 1024 gives 2, and the next one gives 0.
    return std::min(maxByteCount, sourceLength - bbs->offset);
}

PB_BOOL bufferByteSourceRead(pbObj *closure, uint8_t *bytes, PB_INT maxByteCount, PB_INT *bytesRead)
{
    auto *bbs = pbBufferByteSourceFrom(closure);
    PB_ASSERT(bytesRead);
    PB_ASSERT(*bytesRead == 0);
    const PB_INT n = available(bbs, maxByteCount);
    if (n > 0) pbBufferReadBytes(bbs->buffer, bbs->offset, bytes, n);
    bbs->offset += n;
    *bytesRead = n;
    return true;
}

PB_BOOL bufferByteSourceSkip(pbObj *closure, PB_INT maxByteCount, PB_INT *bytesSkipped)
{
    auto *bbs = pbBufferByteSourceFrom(closure);
    PB_ASSERT(bytesSkipped);
    PB_ASSERT(*bytesSkipped == 0);
    // A skip without limit arrives as PB_INT_MAX; cutting it to the rest keeps the offset from
    // overflowing or passing the end.
    const PB_INT n = available(bbs, maxByteCount);
    bbs->offset += n;
    *bytesSkipped = n;
    return true;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_BUFFER_BYTE_SOURCE, pbBufferByteSource, pbBufferByteSource, bufferByteSourceFree, nullptr,
               nullptr);

extern "C" {

pbBufferByteSource *pbBufferByteSourceCreate(pbBuffer *src)
{
    PB_ASSERT(src);
    auto *bbs = pbBufferByteSourceCreateObj();
    bbs->buffer = pbBufferRetain(src);
    bbs->offset = 0;
    return bbs;
}

pbByteSource *pbBufferByteSourceByteSource(pbBufferByteSource *bbs)
{
    PB_ASSERT(bbs);
    return pb___ByteSourceCreate(bufferByteSourceRead, bufferByteSourceSkip, pbBufferByteSourceObj(bbs));
}

pbBuffer *pbBufferByteSourceBuffer(pbBufferByteSource *bbs)
{
    PB_ASSERT(bbs);
    return pbBufferRetain(bbs->buffer);
}

}  // extern "C"
