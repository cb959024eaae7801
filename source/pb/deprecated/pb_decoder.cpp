/* The binary value decoder: the latch, raw reads and the typed forms. */
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_decoder_private.h"

#include <string.h>

#include <algorithm>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_internal.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The reference dropped here was taken in pbDecoderCreate. dec->bytes points into that buffer, so
// it must not be used once the buffer is released.
void decoderFree(pbObj *obj)
{
    auto *dec = (pbDecoder *)obj;
    if (dec->buffer) pbBufferRelease(dec->buffer);
    dec->buffer = nullptr;
}

// Run before anything is read, so a decode that fails later leaves null in the caller's variable
// and not a stale object. Accepts a null out as well as an out that holds null.
template <class T>
void clearOut(T **out)
{
    if (out && *out) pbObjRelease(reinterpret_cast<pbObj *>(*out));
    if (out) *out = nullptr;
}

// Zero once latched, although the stored offset may still lie before the length.
PB_INT remaining(pbDecoder *dec) { return dec->error ? 0 : dec->length - dec->offset; }

// Returns false so that a reader can latch and leave in one statement, as in return fail(dec).
bool fail(pbDecoder *dec)
{
    dec->error = PB_TRUE;
    return false;
}

/* The next count bytes, or null (latched) when fewer remain; the offset moves past them. */
const uint8_t *take(pbDecoder *dec, PB_INT count)
{
    if (dec->error) return nullptr;
    // Compared by subtraction because offset never exceeds length, whereas offset + count could
    // overflow for a huge count. On failure the offset stays where it was.
    if (count > dec->length - dec->offset) {
        fail(dec);
        return nullptr;
    }
    const uint8_t *at = dec->bytes + dec->offset;
    dec->offset += count;
    return at;
}

/* The magnitude bytes of one Int into value; false when it would leave the 64-bit range. */
bool accumulate(const uint8_t *p, PB_INT n, bool negative, PB_INT *value)
{
    // Big-endian. A negative value is built downwards from 0 and not negated at the end, since
    // PB_INT_MIN has no positive counterpart. The division truncates towards zero, which makes
    // each test exact: with v at -2^55 a last byte of 0 gives PB_INT_MIN, while a last byte of 1
    // is refused.
    PB_INT v = 0;
    for (PB_INT i = 0; i < n; i++) {
        if (negative) {
            if (v < (PB_INT_MIN + p[i]) / 256) return false;
            v = v * 256 - p[i];
        } else {
            if (v > (PB_INT_MAX - p[i]) / 256) return false;
            v = v * 256 + p[i];
        }
    }
    *value = v;
    return true;
}

/* An Int. A run of count-follows heads (0x7F, 0xFF) nests counts; the run is walked back from
   its innermost count without recursion, each head's sign read again from its byte. */
bool readInt(pbDecoder *dec, PB_INT *out)
{
    if (dec->error) return false;
    const PB_INT start = dec->offset;
    PB_INT pos = start;
    const PB_INT end = dec->length;
    // Up to seven magnitude bytes, the usual form of counts and lengths, cannot leave the range.
    if (pos < end && (dec->bytes[pos] & 0x7F) < 8 && (dec->bytes[pos] & 0x7F) < end - pos) {
        // The head's top bit is the sign and its low seven bits count the magnitude bytes. For
        // example 0x82 0x01 0x00 has n = 2 and magnitude 256, so it reads as -256; a lone 0x00 is
        // zero.
        const PB_INT n = dec->bytes[pos] & 0x7F;
        uint64_t magnitude = 0;
        for (PB_INT i = 1; i <= n; i++) magnitude = magnitude << 8 | dec->bytes[pos + i];
        *out = (dec->bytes[pos] & 0x80) ? -(PB_INT)magnitude : (PB_INT)magnitude;
        dec->offset = pos + 1 + n;
        return true;
    }
    while (pos < end && (dec->bytes[pos] & 0x7F) == 0x7F) pos++;
    // The data ended within the run of count-follows heads, so there is no innermost head to start
    // from.
    if (pos >= end) return fail(dec);
    // pos holds the innermost head; heads start .. pos - 1 each take the value after them as count.
    PB_INT value = 0;
    PB_INT level = pos;
    PB_INT n = dec->bytes[pos] & 0x7F;
    pos++;
    // Each turn reads one value of n bytes, and that value becomes n for the head one step further
    // out. For 0x7F 0x01 0x02 0x05 0x06 the inner head 0x01 takes one byte and gives 2; the outer
    // head then takes two bytes, 0x05 0x06, and gives 1286.
    for (;;) {
        const bool negative = (dec->bytes[level] & 0x80) != 0;
        // Must come before accumulate, which reads n bytes without knowing where the data ends.
        if (n > end - pos) return fail(dec);
        if (!accumulate(dec->bytes + pos, n, negative, &value)) return fail(dec);
        pos += n;
        if (level == start) break;
        level--;
        // Only the outermost value may be negative; an inner one is a byte count.
        if (value < 0) return fail(dec);
        n = value;
    }
    // The offset moves only here, after the whole nest has been read, so a failed Int leaves it at
    // the first head.
    dec->offset = pos;
    *out = value;
    return true;
}

// A character is one byte below 0x80, or three bytes: a head 0x80 to 0x9F with the top five bits,
// then the low sixteen, high byte first. U+20AC is 0x80 0x20 0xAC and U+1F600 is 0x81 0xF6 0x00.
bool readChar(pbDecoder *dec, PB_CHAR *out)
{
    const uint8_t *p = take(dec, 1);
    if (!p) return false;
    if (p[0] < 0x80) {
        *out = p[0];
        return true;
    }
    if (p[0] & 0x60) return fail(dec);
    const uint8_t *q = take(dec, 2);
    if (!q) return false;
    const PB_CHAR ch = ((PB_CHAR)(p[0] & 0x1F) << 16) | ((PB_CHAR)q[0] << 8) | q[1];
    // Five bits and sixteen reach 0x1FFFFF, so values past the last code point have to be refused
    // here.
    if (ch > 0x10FFFF) return fail(dec);
    *out = ch;
    return true;
}

/* Whether the next count bytes, there to read, are all below 0x80. */
bool asciiAhead(pbDecoder *dec, PB_INT count)
{
    const uint8_t *p = dec->bytes + dec->offset;
    PB_INT i = 0;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    // The blocks are ORed together and tested once: a top bit set in any byte survives into the
    // mask.
    for (; i + 16 <= count; i += 16) any = _mm_or_si128(any, _mm_loadu_si128((const __m128i *)(p + i)));
    if (_mm_movemask_epi8(any)) return false;
#endif
    // Takes the tail of fewer than 16 bytes, or the whole run when SSE2 is not available.
    uint8_t rest = 0;
    for (; i < count; i++) rest |= p[i];
    return rest < 0x80;
}

/* A count that the remaining bytes can hold, one byte per item at least. */
bool readCount(pbDecoder *dec, PB_INT *count)
{
    if (!readInt(dec, count)) return false;
    // Keeps a false count from sizing an allocation: a count of 1000 with 10 bytes left latches
    // here.
    if (*count < 0 || *count > dec->length - dec->offset) return fail(dec);
    return true;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_DECODER, pbDecoder, pbDecoder, decoderFree, nullptr, nullptr);

extern "C" {

pbDecoder *pbDecoderCreate(pbBuffer *buffer)
{
    PB_ASSERT(buffer);
    pbDecoder *dec = pbDecoderCreateObj();
    // Retained because the byte pointer and length are read once here, and later reads go through
    // them without asking the buffer again.
    dec->buffer = pbBufferRetain(buffer);
    dec->bytes = pbBufferBacking(buffer);
    dec->length = pbBufferLength(buffer);
    return dec;
}

pbBuffer *pbDecoderBuffer(pbDecoder *dec)
{
    PB_ASSERT(dec);
    // The caller gets a reference of its own and has to release it.
    return pbBufferRetain(dec->buffer);
}

PB_INT pbDecoderLength(pbDecoder *dec)
{
    PB_ASSERT(dec);
    return dec->length;
}

PB_INT pbDecoderOffset(pbDecoder *dec)
{
    PB_ASSERT(dec);
    // Together with remaining this keeps offset + remaining equal to length, latched or not.
    return dec->error ? dec->length : dec->offset;
}

PB_INT pbDecoderRemaining(pbDecoder *dec)
{
    PB_ASSERT(dec);
    return remaining(dec);
}

PB_BOOL pbDecoderError(pbDecoder *dec)
{
    PB_ASSERT(dec);
    return dec->error;
}

void pbDecoderSetError(pbDecoder *dec)
{
    PB_ASSERT(dec);
    // Lets a caller reject a value that was read correctly but makes no sense to it, as the store
    // reader does with a negative member count.
    dec->error = PB_TRUE;
}

PB_BOOL pbDecoderTrySkip(pbDecoder *dec, PB_INT count)
{
    PB_ASSERT(dec);
    PB_ASSERT(count >= 0);
    return take(dec, count) != nullptr;
}

PB_BOOL pbDecoderTryRead(pbDecoder *dec, pbBuffer **buffer, PB_INT count)
{
    PB_ASSERT(dec);
    PB_ASSERT(count >= 0);
    PB_ASSERT(count == 0 || ( buffer && *buffer ));
    const uint8_t *p = take(dec, count);
    if (!p) return PB_FALSE;
    // With a count of 0 the buffer may be null, so it is not touched.
    if (count) pbBufferAppendBytes(buffer, p, count);
    return PB_TRUE;
}

PB_BOOL pbDecoderTryReadBytes(pbDecoder *dec, void *bytes, PB_INT count)
{
    PB_ASSERT(dec);
    PB_ASSERT(count >= 0);
    PB_ASSERT(bytes || count == 0);
    const uint8_t *p = take(dec, count);
    if (!p) return PB_FALSE;
    if (count) memcpy(bytes, p, (size_t)count);
    return PB_TRUE;
}

PB_BOOL pbDecoderTryReadByte(pbDecoder *dec, PB_INT *byte)
{
    PB_ASSERT(dec);
    if (byte) *byte = 0;
    const uint8_t *p = take(dec, 1);
    if (!p) return PB_FALSE;
    if (byte) *byte = p[0];
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeBool(pbDecoder *dec, PB_BOOL *flag)
{
    PB_ASSERT(dec);
    if (flag) *flag = PB_FALSE;
    const uint8_t *p = take(dec, 1);
    if (!p) return PB_FALSE;
    // Only 0 and 1 are valid; any other byte latches.
    if (p[0] > 1) return fail(dec);
    if (flag) *flag = p[0] ? PB_TRUE : PB_FALSE;
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeInt(pbDecoder *dec, PB_INT *value)
{
    PB_ASSERT(dec);
    if (value) *value = 0;
    PB_INT v;
    if (!readInt(dec, &v)) return PB_FALSE;
    if (value) *value = v;
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeChar(pbDecoder *dec, PB_CHAR *ch)
{
    PB_ASSERT(dec);
    if (ch) *ch = 0;
    PB_CHAR c;
    if (!readChar(dec, &c)) return PB_FALSE;
    if (ch) *ch = c;
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeChars(pbDecoder *dec, PB_CHAR *chs, PB_INT count)
{
    PB_ASSERT(dec);
    PB_ASSERT(count >= 0);
    for (PB_INT i = 0; i < count;) {
        // A run of one-byte characters is taken off the bytes at once; the character that ends
        // it goes the long way.
        if (!dec->error) {
            const uint8_t *p = dec->bytes + dec->offset;
            // Bounded both by the characters still wanted and by the bytes left, so the scan
            // overruns neither chs nor the data.
            const PB_INT most = std::min(count - i, dec->length - dec->offset);
            PB_INT n = 0;
            if (chs)
                for (; n < most && p[n] < 0x80; n++) chs[i + n] = p[n];
            else
                while (n < most && p[n] < 0x80) n++;
            dec->offset += n;
            i += n;
            if (i == count) break;
        }
        PB_CHAR c;
        // Also the exit when the data has run out or the latch was already set. Characters stored
        // before the failure remain in chs.
        if (!readChar(dec, &c)) return PB_FALSE;
        if (chs) chs[i] = c;
        i++;
    }
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeString(pbDecoder *dec, pbString **pbs)
{
    PB_ASSERT(dec);
    clearOut(pbs);
    PB_INT count;
    if (!readCount(dec, &count)) return PB_FALSE;
    // An empty string is an object, unlike an absent optional string, which is null.
    if (!count) {
        if (pbs) *pbs = pbStringCreate();
        return PB_TRUE;
    }
    // Text below 0x80 is its bytes: read as Latin-1 into one block, widened in one pass.
    if (asciiAhead(dec, count)) {
        // The count is in characters, but if that many bytes are all below 0x80 each is one
        // character, so it serves as the byte length too.
        if (pbs) *pbs = pb___StringCreateFromLatin1(dec->bytes + dec->offset, count);
        dec->offset += count;
        return PB_TRUE;
    }
    // Sized by a count the remaining bytes have just been checked to hold.
    auto *chs = (PB_CHAR *)pbMemAllocN(count, sizeof(PB_CHAR));
    // Decoded even when pbs is null, because the form must be checked and the offset moved past
    // it.
    if (!pbDecoderTryDecodeChars(dec, chs, count)) {
        pbMemFree(chs);
        return PB_FALSE;
    }
    // The string takes over the block; without a string to make, it is freed here.
    if (pbs)
        *pbs = pbStringCreateFromCharsUse(chs, count);
    else
        pbMemFree(chs);
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeBuffer(pbDecoder *dec, pbBuffer **buffer)
{
    PB_ASSERT(dec);
    clearOut(buffer);
    PB_INT count;
    if (!readCount(dec, &count)) return PB_FALSE;
    const uint8_t *p = take(dec, count);
    if (!p) return PB_FALSE;
    if (buffer) *buffer = pbBufferCreateFromBytesCopy(p, count);
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeStore(pbDecoder *dec, pbStore **store)
{
    PB_ASSERT(dec);
    clearOut(store);
    // The store reader works on this same decoder, so it shares the offset and latch.
    auto result = pb::adopt(pbStoreLegacyBinaryTryDecodeFromDecoder(dec));
    if (!result) return PB_FALSE;
    if (store) *store = result.release();
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeStringVector(pbDecoder *dec, pbVector **vec)
{
    PB_ASSERT(dec);
    clearOut(vec);
    PB_INT count;
    if (!readInt(dec, &count)) return PB_FALSE;
    auto result = pb::adopt(pbVectorCreate());
    // Nothing is allocated by count, and every string takes at least one byte, so a count that is
    // too large ends in a failed read at the end of the data.
    for (PB_INT i = 0; i < count; i++) {
        pb::Ref<pbString> item;
        if (!pbDecoderTryDecodeString(dec, item.ptr())) return PB_FALSE;
        pbVectorAppendObj(result.ptr(), pbStringObj(item.get()));
    }
    // Handed over only when complete; an early return releases the partial vector through result.
    if (vec) *vec = result.release();
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeIdentifier(pbDecoder *dec, pbIdentifier **identifier)
{
    PB_ASSERT(dec);
    clearOut(identifier);
    pb::Ref<pbBuffer> buffer;
    if (!pbDecoderTryDecodeBuffer(dec, buffer.ptr())) return PB_FALSE;
    auto result = pb::adopt(pbIdentifierTryCreateFromBuffer(buffer.get()));
    // The bytes are already consumed, so later reads carry on after them.
    if (!result) return PB_FALSE;
    if (identifier) *identifier = result.release();
    return PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeOptionalString(pbDecoder *dec, pbString **pbs)
{
    PB_ASSERT(dec);
    clearOut(pbs);
    PB_BOOL present;
    if (!pbDecoderTryDecodeBool(dec, &present)) return PB_FALSE;
    // A lone 0x00 is an absent string and leaves null; 0x01 0x00 is a present, empty one.
    return present ? pbDecoderTryDecodeString(dec, pbs) : PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeOptionalBuffer(pbDecoder *dec, pbBuffer **buffer)
{
    PB_ASSERT(dec);
    clearOut(buffer);
    PB_BOOL present;
    if (!pbDecoderTryDecodeBool(dec, &present)) return PB_FALSE;
    return present ? pbDecoderTryDecodeBuffer(dec, buffer) : PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeOptionalStore(pbDecoder *dec, pbStore **store)
{
    PB_ASSERT(dec);
    clearOut(store);
    PB_BOOL present;
    if (!pbDecoderTryDecodeBool(dec, &present)) return PB_FALSE;
    return present ? pbDecoderTryDecodeStore(dec, store) : PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeOptionalStringVector(pbDecoder *dec, pbVector **vec)
{
    PB_ASSERT(dec);
    clearOut(vec);
    PB_BOOL present;
    if (!pbDecoderTryDecodeBool(dec, &present)) return PB_FALSE;
    // The presence byte separates null from an empty vector, which is present with a count of 0.
    return present ? pbDecoderTryDecodeStringVector(dec, vec) : PB_TRUE;
}

PB_BOOL pbDecoderTryDecodeOptionalIdentifier(pbDecoder *dec, pbIdentifier **identifier)
{
    PB_ASSERT(dec);
    clearOut(identifier);
    PB_BOOL present;
    if (!pbDecoderTryDecodeBool(dec, &present)) return PB_FALSE;
    // False does not imply the latch here, as a present buffer may simply hold no identifier;
    // check the result itself.
    return present ? pbDecoderTryDecodeIdentifier(dec, identifier) : PB_TRUE;
}

}  // extern "C"
