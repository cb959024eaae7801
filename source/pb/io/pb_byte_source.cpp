/* Byte sources: reads and skips in pieces of at most 1024 bytes, the end and error latches. */
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_byte_source_internal.h"

#include <algorithm>
#include <vector>

#include "pb/runtime/pb_closure.h"

// Pulls bytes from a read function into a growing buffer or a caller's array, or passes over them.
// A count shorter than the request latches the end, and a failure latches both error and end, so
// testing the end is enough to stop after either. Buffer reads and skips do nothing once the end
// is latched. Bytes delivered together with a failure still count, so callers should look at the
// error latch as well as the returned number.
struct pbByteSource {
    pbObj obj;
    pbByteSourceReadFunc readFunc;
    pbByteSourceSkipFunc skipFunc;
    pb::Closure<> closure;
    PB_BOOL end;
    PB_BOOL error;
};

namespace {

constexpr PB_INT kPiece = 1024;
/* A buffer below 1 MiB grows by its small slack only, a copy of the whole content per append:
   the pieces are gathered and appended this much at a time. */
constexpr size_t kGather = 1048576;

}  // namespace

PB_TYPE_DEFINE(pb, PB_BYTE_SOURCE, pbByteSource, pbByteSource, pb::closureFree<&pbByteSource::closure>, nullptr,
               nullptr);

extern "C" {

pbByteSource *pb___ByteSourceCreate(pbByteSourceReadFunc readFunc, pbByteSourceSkipFunc skipFunc, pbObj *closure)
{
    PB_ASSERT(readFunc);
    auto *bs = pbByteSourceCreateObj();
    bs->readFunc = readFunc;
    bs->skipFunc = skipFunc;
    bs->closure.retain(closure);
    bs->end = false;
    bs->error = false;
    return bs;
}

PB_BOOL pbByteSourceEnd(pbByteSource *bs)
{
    PB_ASSERT(bs);
    return bs->end;
}

PB_BOOL pbByteSourceError(pbByteSource *bs)
{
    PB_ASSERT(bs);
    return bs->error;
}

PB_INT pbByteSourceRead(pbByteSource *bs, pbBuffer **buffer, PB_INT maxByteCount)
{
    PB_ASSERT(bs);
    PB_ASSERT(buffer);
    PB_ASSERT(*buffer);
    PB_ASSERT(maxByteCount >= -1);
    if (bs->end || maxByteCount == 0) return 0;

    // Without a limit the loop is meant to finish through a short read or a failure, not by using
    // up this count.
    PB_INT remaining = maxByteCount == -1 ? PB_INT_MAX : maxByteCount;
    PB_INT total = 0;
    std::vector<uint8_t> gathered;
    for (;;) {
        const PB_INT bytesToRead = std::min(remaining, kPiece);
        const size_t before = gathered.size();
        gathered.resize(before + (size_t)bytesToRead);
        PB_INT bytesRead = 0;
        const bool ok = bs->closure.call(bs->readFunc, gathered.data() + before, bytesToRead, &bytesRead);
        PB_ASSERT(bytesRead >= 0);
        PB_ASSERT(bytesRead <= bytesToRead);
        // Cutting back to what really came keeps unfilled space out of the buffer and lets the
        // next piece follow directly.
        gathered.resize(before + (size_t)bytesRead);
        total += bytesRead;
        remaining -= bytesRead;
        // Meeting the limit exactly does not latch the end: if 2048 bytes are left and 2048 are
        // asked for, two full pieces come and end stays false. The next read gets 0 bytes and
        // latches it.
        if (bytesRead < bytesToRead) bs->end = true;
        if (!ok) bs->end = bs->error = true;
        const bool done = remaining == 0 || bs->end;
        // 1024 full pieces reach the threshold. When the loop is done the rest is appended
        // whatever its size, also after a failure, so the returned total matches what the buffer
        // received.
        if (!gathered.empty() && (done || gathered.size() >= kGather)) {
            pbBufferAppendBytes(buffer, gathered.data(), (PB_INT)gathered.size());
            gathered.clear();
        }
        if (done) break;
    }
    return total;
}

PB_INT pbByteSourceReadBytes(pbByteSource *bs, void *bytes, PB_INT maxByteCount)
{
    PB_ASSERT(bs);
    // No count means no bound on what the read function may store into an array of unknown size.
    PB_ASSERT(maxByteCount >= 0);
    PB_ASSERT(bytes || maxByteCount == 0);
    if (maxByteCount == 0) return 0;

    PB_INT bytesRead = 0;
    const bool ok = bs->closure.call(bs->readFunc, (uint8_t *)bytes, maxByteCount, &bytesRead);
    PB_ASSERT(bytesRead >= 0);
    PB_ASSERT(bytesRead <= maxByteCount);
    // The latches are only ever set here, so a later full read does not take back an end that was
    // seen before.
    if (bytesRead < maxByteCount) bs->end = true;
    if (!ok) bs->end = bs->error = true;
    return bytesRead;
}

PB_INT pbByteSourceSkip(pbByteSource *bs, PB_INT maxByteCount)
{
    PB_ASSERT(bs);
    PB_ASSERT(maxByteCount >= -1);
    if (bs->end || maxByteCount == 0) return 0;
    const PB_INT wanted = maxByteCount == -1 ? PB_INT_MAX : maxByteCount;

    if (bs->skipFunc) {
        PB_INT bytesSkipped = 0;
        // The whole distance goes into a single call, as no memory is needed for the skipped
        // bytes.
        const bool ok = bs->closure.call(bs->skipFunc, wanted, &bytesSkipped);
        PB_ASSERT(bytesSkipped >= 0);
        PB_ASSERT(bytesSkipped <= wanted);
        if (bytesSkipped < wanted) bs->end = true;
        if (!ok) bs->end = bs->error = true;
        return bytesSkipped;
    }

    PB_INT remaining = wanted;
    PB_INT total = 0;
    bool ok = true;
    // Without a skip function the bytes are read into this array, and each piece overwrites the
    // one before.
    uint8_t scratch[kPiece];
    while (remaining > 0) {
        const PB_INT bytesToRead = std::min(remaining, kPiece);
        PB_INT bytesRead = 0;
        ok = bs->closure.call(bs->readFunc, scratch, bytesToRead, &bytesRead);
        PB_ASSERT(bytesRead >= 0);
        PB_ASSERT(bytesRead <= bytesToRead);
        total += bytesRead;
        remaining -= bytesRead;
        if (bytesRead < bytesToRead) {
            bs->end = true;
            break;
        }
        // Stops a failure that came with a full piece. One that came with a short piece has left
        // the loop above, and ok still carries it to the latch below.
        if (!ok) break;
    }
    if (!ok) bs->end = bs->error = true;
    return total;
}

}  // extern "C"
