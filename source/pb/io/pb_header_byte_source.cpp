/* The header byte source. */
#include "pb/io/pb_header_byte_source.h"
#include "pb/io/pb_header_byte_source_private.h"

#include <string.h>

#include "pb/base/pb_buffer.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_byte_source_internal.h"
#include "pb/io/pb_header.h"
#include "pb/io/pb_location.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Separates a header from the front of a byte source and serves the rest as a new source. Creation
// reads ahead into a buffer and decodes it, reading more while the header looks cut off. Bytes
// read too far are kept as pending, and reads and skips use them up before turning to the wrapped
// source. The object ends in one of three states: decoded header, data passed through, or decode
// error with no source to read from.
constexpr PB_INT kFirstLimit = 8192;
// Bounds the read ahead, so data that opens like a header but never closes it cannot fill memory
// without end.
constexpr PB_INT kLastLimit = 1048576;

template <class T>
T *retained(T *p)
{
    if (p) pbObjRetain(reinterpret_cast<pbObj *>(p));
    return p;
}

template <class T>
void drop(T *&p)
{
    if (p) pbObjRelease(reinterpret_cast<pbObj *>(p));
    p = nullptr;
}

void sourceFree(pbObj *obj)
{
    auto *hbs = (pbHeaderByteSource *)obj;
    drop(hbs->byteSource);
    drop(hbs->pending);
    drop(hbs->header);
    drop(hbs->baseLocation);
    drop(hbs->decodeError);
}

/* Reads until the buffer holds limit bytes or the source gives no more; the bytes read. */
PB_INT fill(pbByteSource *source, pbBuffer **buffer, PB_INT limit)
{
    PB_INT total = 0;
    // The limit is the total length of the buffer, not the number of new bytes: raising it from
    // 8192 to 16384 reads at most 8192 more.
    while (pbBufferLength(*buffer) < limit) {
        const PB_INT n = pbByteSourceRead(source, buffer, limit - pbBufferLength(*buffer));
        if (n <= 0) break;
        total += n;
    }
    return total;
}

/* Pending bytes first: copied to bytes (when given) or passed over; how many. */
PB_INT takePending(pbHeaderByteSource *hbs, uint8_t *bytes, PB_INT max)
{
    if (!hbs->pending) return 0;
    // With 100 pending bytes, an offset of 70 and a request for 50, this gives 30; the caller gets
    // the other 20 from the wrapped source.
    PB_INT n = pbBufferLength(hbs->pending) - hbs->offset;
    if (n > max) n = max;
    if (bytes && n) pbBufferReadBytes(hbs->pending, hbs->offset, bytes, n);
    hbs->offset += n;
    // Dropping the used-up buffer also lets later calls leave at the null check. An empty buffer
    // goes the same way on first use.
    if (hbs->offset == pbBufferLength(hbs->pending)) {
        drop(hbs->pending);
        hbs->offset = 0;
    }
    return n;
}

/* No wrapped source (the header did not decode), or one that failed during the read ahead or
   since: a read that runs short then fails, so that a cut body is never taken for the end of the
   data, and the generic source latches the failure. */
bool wrappedFailed(pbHeaderByteSource *hbs) { return !hbs->byteSource || pbByteSourceError(hbs->byteSource); }

PB_BOOL sourceRead(pbObj *closure, uint8_t *bytes, PB_INT maxByteCount, PB_INT *bytesRead)
{
    auto *hbs = (pbHeaderByteSource *)closure;
    PB_INT n = takePending(hbs, bytes, maxByteCount);
    if (n < maxByteCount && !wrappedFailed(hbs))
        n += pbByteSourceReadBytes(hbs->byteSource, bytes + n, maxByteCount - n);
    *bytesRead = n;
    // Tested again after the read, so a failure during this call counts. A full count succeeds
    // even if the source has failed, and the failure then shows on the next read that runs short.
    return n == maxByteCount || !wrappedFailed(hbs);
}

PB_BOOL sourceSkip(pbObj *closure, PB_INT maxByteCount, PB_INT *bytesSkipped)
{
    auto *hbs = (pbHeaderByteSource *)closure;
    // The null destination makes pending bytes pass without being copied.
    PB_INT n = takePending(hbs, nullptr, maxByteCount);
    if (n < maxByteCount && !wrappedFailed(hbs)) n += pbByteSourceSkip(hbs->byteSource, maxByteCount - n);
    *bytesSkipped = n;
    return n == maxByteCount || !wrappedFailed(hbs);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_HEADER_BYTE_SOURCE, pbHeaderByteSource, pbHeaderByteSource, sourceFree, nullptr, nullptr);

extern "C" {

pbHeaderByteSource *pbHeaderByteSourceCreate(pbByteSource *byteSource, PB_BOOL passThrough, pbLocation *baseLocation)
{
    PB_ASSERT(byteSource);
    auto hbs = pb::adopt(pbHeaderByteSourceCreateObj());
    auto buffer = pb::adopt(pbBufferCreate());
    PB_INT limit = kFirstLimit;
    fill(byteSource, buffer.ptr(), limit);
    auto result = pb::adopt(pbHeaderDecode(buffer.get(), baseLocation));
    bool retriedNlf = false;
    while (pbHeaderDecodeResultIsError(result.get())) {
        auto error = pb::adopt(pbHeaderDecodeResultError(result.get()));
        const PB_INT code = pbHeaderDecodeErrorCode(error.get());
        // A newline pair split by the end of the buffer looks like a mismatch, so this code earns
        // one retry. A second mismatch falls to the next test and ends the loop.
        if (code == PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF && !retriedNlf)
            retriedNlf = true;
        else if (code != PB_HEADER_DECODE_ERROR_CODE_HEADER_END)
            break;
        // At the cap the limit stops growing, so fill finds the buffer full and returns 0, which
        // ends the loop just as an exhausted source does.
        limit = limit * 2 > kLastLimit ? kLastLimit : limit * 2;
        if (fill(byteSource, buffer.ptr(), limit) == 0) break;
        // Decoding starts over from the first byte, since the decoder keeps no state between
        // calls.
        result = pb::adopt(pbHeaderDecode(buffer.get(), baseLocation));
    }
    if (pbHeaderDecodeResultIsSuccess(result.get())) {
        hbs->byteSource = pbByteSourceRetain(byteSource);
        hbs->pending = pbHeaderDecodeResultTrailing(result.get());
        hbs->header = pbHeaderDecodeResultHeader(result.get());
        hbs->baseLocation = pbHeaderDecodeResultTrailingBaseLocation(result.get());
        return hbs.release();
    }
    auto error = pb::adopt(pbHeaderDecodeResultError(result.get()));
    // Passing through stores no decode error, so the object then reports neither a header nor an
    // error.
    if (passThrough && pbHeaderDecodeErrorCode(error.get()) != PB_HEADER_DECODE_ERROR_CODE_HEADER_START) {
        hbs->byteSource = pbByteSourceRetain(byteSource);
        // The whole buffer becomes pending, header bytes included, which is why the caller's own
        // base location still applies.
        hbs->pending = buffer.release();
        hbs->baseLocation = retained(baseLocation);
        return hbs.release();
    }
    // The wrapped source stays null here, so a read that asks for any bytes fails instead of
    // looking like empty data.
    hbs->decodeError = error.release();
    return hbs.release();
}

pbByteSource *pbHeaderByteSourceByteSource(pbHeaderByteSource *hbs)
{
    PB_ASSERT(hbs);
    // Sources made by separate calls share this object's pending bytes and offset, so they divide
    // one stream between them.
    return pb___ByteSourceCreate(sourceRead, sourceSkip, pbHeaderByteSourceObj(hbs));
}

pbHeader *pbHeaderByteSourceHeader(pbHeaderByteSource *hbs)
{
    PB_ASSERT(hbs);
    return retained(hbs->header);
}

PB_BOOL pbHeaderByteSourceHasHeader(pbHeaderByteSource *hbs)
{
    PB_ASSERT(hbs);
    return hbs->header != nullptr;
}

pbHeaderDecodeError *pbHeaderByteSourceDecodeError(pbHeaderByteSource *hbs)
{
    PB_ASSERT(hbs);
    return retained(hbs->decodeError);
}

PB_BOOL pbHeaderByteSourceHasDecodeError(pbHeaderByteSource *hbs)
{
    PB_ASSERT(hbs);
    return hbs->decodeError != nullptr;
}

pbLocation *pbHeaderByteSourceBaseLocation(pbHeaderByteSource *hbs)
{
    PB_ASSERT(hbs);
    return retained(hbs->baseLocation);
}

PB_BOOL pbHeaderByteSourceHasBaseLocation(pbHeaderByteSource *hbs)
{
    PB_ASSERT(hbs);
    return hbs->baseLocation != nullptr;
}

}  // extern "C"
