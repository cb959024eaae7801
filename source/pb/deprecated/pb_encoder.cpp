/* The binary value encoder: byte appending and the typed forms. */
#include "pb/deprecated/pb_encoder.h"
#include "pb/deprecated/pb_encoder_private.h"

#include <string.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct pb___EncoderChunk {
    pbObj obj;
    uint8_t *bytes;
    PB_INT capacity;
};

namespace {

void chunkFree(pbObj *obj) { pbMemFree(((pb___EncoderChunk *)obj)->bytes); }

}  // namespace

PB_SORT_DEFINE(pb, PB___ENCODER_CHUNK, .free = chunkFree);
PB_OBJ_CREATE_DEFINE(chunkCreateObj, pb___EncoderChunk, pb___sort_PB___ENCODER_CHUNK);

namespace {

void encoderFree(pbObj *obj)
{
    auto *enc = (pbEncoder *)obj;
    if (enc->chunk) pbObjRelease(&enc->chunk->obj);
    enc->chunk = nullptr;
}

bool chunkShared(const pbEncoder *enc) { return PB___RETAIN_COUNT_VALUE(enc->chunk->obj.retainCount) > 1; }

/* A chunk is only ever written past the bytes handed out, so growing a chunk a buffer holds moves
   the bytes to a new chunk and leaves the old one to the buffers; one held by no buffer grows where
   it is (a large block is remapped, not copied and touched afresh). */
void grow(pbEncoder *enc, PB_INT capacity)
{
    if (enc->chunk && !chunkShared(enc)) {
        enc->chunk->bytes = (uint8_t *)pbMemRealloc(enc->chunk->bytes, capacity);
        enc->chunk->capacity = capacity;
        return;
    }
    pb___EncoderChunk *chunk = chunkCreateObj();
    chunk->bytes = (uint8_t *)pbMemAlloc(capacity);
    chunk->capacity = capacity;
    if (enc->length) memcpy(chunk->bytes, enc->chunk->bytes, (size_t)enc->length);
    if (enc->chunk) pbObjRelease(&enc->chunk->obj);
    enc->chunk = chunk;
}

/* Room for count more bytes at the end. */
uint8_t *reserve(pbEncoder *enc, PB_INT count)
{
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( enc->length, count ));
    const PB_INT needed = enc->length + count;
    if (!enc->chunk || enc->chunk->capacity < needed) {
        // Doubled, or just what is needed when that is more: a large payload appended to a short
        // head then takes its own size, not the next power of two (a 64 KiB answer would hold 128).
        const PB_INT old = enc->chunk ? enc->chunk->capacity : 0;
        PB_INT capacity = old < 32 ? 64 : old > PB_INT_MAX / 2 ? PB_INT_MAX : old * 2;
        grow(enc, capacity < needed ? needed : capacity);
    }
    uint8_t *at = enc->chunk->bytes + enc->length;
    enc->length = needed;
    return at;
}

void append(pbEncoder *enc, const void *bytes, PB_INT count)
{
    PB_ASSERT(bytes || count == 0);
    if (!count) return;
    memcpy(reserve(enc, count), bytes, (size_t)count);
}

void appendByte(pbEncoder *enc, uint8_t byte) { *reserve(enc, 1) = byte; }

/* The leading code points below 0x80 of chs, a byte each, into to; how many there were. */
PB_INT narrowAscii(uint8_t *to, const PB_CHAR *chs, PB_INT count)
{
    PB_INT i = 0;
#if defined(__SSE2__)
    // Sixteen at a time, packed down as they are checked.
    static_assert(sizeof(PB_CHAR) == 4);
    const __m128i high = _mm_set1_epi32(~0x7F);
    for (; i + 16 <= count; i += 16) {
        const auto *from = (const __m128i *)(chs + i);
        const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
        const __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
        const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF) break;
        const __m128i words = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128((__m128i *)(to + i), words);
    }
#endif
    for (; i < count && chs[i] < 0x80; i++) to[i] = (uint8_t)chs[i];
    return i;
}

/* The Chars form of valid code points, a byte each below 0x80 and three from there on, into to;
   its end. */
uint8_t *writeChars(uint8_t *to, const PB_CHAR *chs, PB_INT count)
{
    for (PB_INT i = 0; i < count; i++) {
        const PB_CHAR ch = chs[i];
        if (ch < 0x80) {
            *to++ = (uint8_t)ch;
            continue;
        }
        *to++ = (uint8_t)(0x80 | (ch >> 16));
        *to++ = (uint8_t)((ch >> 8) & 0xFF);
        *to++ = (uint8_t)(ch & 0xFF);
    }
    return to;
}

/* The same into room for three bytes each, a leading run below 0x80 packed down at once. */
uint8_t *charsForm(uint8_t *to, const PB_CHAR *chs, PB_INT count)
{
    const PB_INT ascii = narrowAscii(to, chs, count);
    return writeChars(to + ascii, chs + ascii, count - ascii);
}

/* The Chars form of code points known to be valid. A run below 0x80 takes its room at once and
   is packed down; from the first wider code point on, the rest is sized and written in one pass. */
void appendChars(pbEncoder *enc, const PB_CHAR *chs, PB_INT count)
{
    if (!count) return;
    const PB_INT ascii = narrowAscii(reserve(enc, count), chs, count);
    if (ascii == count) return;
    enc->length -= count - ascii;
    chs += ascii;
    count -= ascii;
    PB_INT wide = 0;
    for (PB_INT i = 0; i < count; i++) wide += chs[i] >= 0x80 ? 1 : 0;
    PB_ASSERT(PB_INT_ADD_OK( count, 2 * wide ));
    writeChars(reserve(enc, count + 2 * wide), chs, count);
}

void appendRange(pbEncoder *enc, pbBuffer *buffer, PB_INT offset, PB_INT count)
{
    PB_ASSERT(buffer);
    PB_ASSERT(pbBufferBitIsAligned( buffer ));
    PB_ASSERT(offset >= 0 && count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= pbBufferLength( buffer ));
    if (!count) return;
    pbBufferReadBytes(buffer, offset, reserve(enc, count), count);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_ENCODER, pbEncoder, pbEncoder, encoderFree, nullptr, nullptr);

extern "C" {

pbEncoder *pbEncoderCreate(void) { return pbEncoderCreateObj(); }

pbBuffer *pbEncoderBuffer(pbEncoder *enc) { return pb___EncoderBufferFrom(enc, 0); }

pbBuffer *pb___EncoderBufferFrom(pbEncoder *enc, PB_INT offset)
{
    PB_ASSERT(enc);
    PB_ASSERT(offset >= 0 && offset <= enc->length);
    if (offset == enc->length) return pbBufferCreate();
    return pbBufferCreateFromBytesUseWithRef(enc->chunk->bytes + offset, enc->length - offset, &enc->chunk->obj);
}

void pb___EncoderReserve(pbEncoder *enc, PB_INT count)
{
    PB_ASSERT(enc);
    PB_ASSERT(count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( enc->length, count ));
    if (!enc->chunk || enc->chunk->capacity < enc->length + count) grow(enc, enc->length + count);
}

uint8_t *pb___EncoderBytes(pbEncoder *enc)
{
    PB_ASSERT(enc);
    if (!enc->chunk) return nullptr;
    if (chunkShared(enc)) grow(enc, enc->chunk->capacity);
    return enc->chunk->bytes;
}

uint8_t *pb___EncoderAppendRoom(pbEncoder *enc, PB_INT count)
{
    PB_ASSERT(enc);
    return reserve(enc, count);
}

void pb___EncoderDropTail(pbEncoder *enc, PB_INT count)
{
    PB_ASSERT(enc);
    PB_ASSERT(count >= 0 && count <= enc->length);
    PB_ASSERT(!count || !chunkShared( enc ));
    enc->length -= count;
}

uint8_t *pb___EncoderStringForm(uint8_t *bytes, pbString *pbs)
{
    PB_ASSERT(bytes);
    PB_ASSERT(pbs);
    const PB_INT length = pbStringLength(pbs);
    bytes += pb___EncoderIntForm(bytes, length);
    // A string's code points are valid: no check of each.
    return charsForm(bytes, pbStringBacking(pbs), length);
}

PB_INT pb___EncoderIntForm(uint8_t *bytes, PB_INT value)
{
    if (value == 0) {
        bytes[0] = 0x00;
        return 1;
    }
    const bool negative = value < 0;
    // The magnitude of the smallest value, 2^63, fits the unsigned word.
    uint64_t magnitude = negative ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
    int n = 0;
    for (uint64_t m = magnitude; m; m >>= 8) n++;
    bytes[0] = (uint8_t)(n | (negative ? 0x80 : 0x00));
    for (int i = n; i >= 1; i--, magnitude >>= 8) bytes[i] = (uint8_t)(magnitude & 0xFF);
    return n + 1;
}

PB_INT pbEncoderLength(pbEncoder *enc)
{
    PB_ASSERT(enc);
    return enc->length;
}

void pbEncoderClear(pbEncoder *enc)
{
    PB_ASSERT(enc);
    // Bytes that a handed-out buffer still shows are never overwritten.
    if (enc->chunk && chunkShared(enc)) {
        pbObjRelease(&enc->chunk->obj);
        enc->chunk = nullptr;
    }
    enc->length = 0;
}

void pbEncoderWrite(pbEncoder *enc, pbBuffer *buffer)
{
    PB_ASSERT(enc);
    PB_ASSERT(buffer);
    appendRange(enc, buffer, 0, pbBufferLength(buffer));
}

void pbEncoderWriteLeading(pbEncoder *enc, pbBuffer *buffer, PB_INT count)
{
    PB_ASSERT(enc);
    appendRange(enc, buffer, 0, count);
}

void pbEncoderWriteTrailing(pbEncoder *enc, pbBuffer *buffer, PB_INT count)
{
    PB_ASSERT(enc);
    PB_ASSERT(buffer);
    PB_ASSERT(count >= 0 && count <= pbBufferLength( buffer ));
    appendRange(enc, buffer, pbBufferLength(buffer) - count, count);
}

void pbEncoderWriteInner(pbEncoder *enc, pbBuffer *buffer, PB_INT offset, PB_INT count)
{
    PB_ASSERT(enc);
    appendRange(enc, buffer, offset, count);
}

void pbEncoderWriteOuter(pbEncoder *enc, pbBuffer *buffer, PB_INT offset, PB_INT count)
{
    PB_ASSERT(enc);
    PB_ASSERT(buffer);
    PB_ASSERT(offset >= 0 && count >= 0);
    PB_ASSERT(PB_INT_ADD_OK( offset, count ));
    PB_ASSERT(offset + count <= pbBufferLength( buffer ));
    appendRange(enc, buffer, 0, offset);
    appendRange(enc, buffer, offset + count, pbBufferLength(buffer) - offset - count);
}

void pbEncoderWriteByte(pbEncoder *enc, PB_INT byte)
{
    PB_ASSERT(enc);
    appendByte(enc, (uint8_t)(byte & 0xFF));
}

void pbEncoderWriteBytes(pbEncoder *enc, const void *bytes, PB_INT count)
{
    PB_ASSERT(enc);
    PB_ASSERT(count >= 0);
    append(enc, bytes, count);
}

void pbEncoderWriteZero(pbEncoder *enc, PB_INT count)
{
    PB_ASSERT(enc);
    PB_ASSERT(count >= 0);
    if (count) memset(reserve(enc, count), 0x00, (size_t)count);
}

void pbEncoderWriteOne(pbEncoder *enc, PB_INT count)
{
    PB_ASSERT(enc);
    PB_ASSERT(count >= 0);
    if (count) memset(reserve(enc, count), 0xFF, (size_t)count);
}

void pbEncoderWriteEncoder(pbEncoder *enc, pbEncoder *source)
{
    PB_ASSERT(enc);
    PB_ASSERT(source);
    if (!source->length) return;
    // The source may be the encoder itself: hold its chunk while this one grows.
    auto chunk = pb::retain(source->chunk);
    const PB_INT count = source->length;
    memcpy(reserve(enc, count), chunk->bytes, (size_t)count);
}

void pbEncoderEncodeBool(pbEncoder *enc, PB_BOOL flag)
{
    PB_ASSERT(enc);
    appendByte(enc, flag ? 0x01 : 0x00);
}

void pbEncoderEncodeInt(pbEncoder *enc, PB_INT value)
{
    PB_ASSERT(enc);
    uint8_t bytes[PB___ENCODER_INT_FORM_MAX];
    append(enc, bytes, pb___EncoderIntForm(bytes, value));
}

void pbEncoderEncodeChar(pbEncoder *enc, PB_CHAR ch)
{
    PB_ASSERT(enc);
    PB_ASSERT(ch <= 0x10FFFF);
    if (ch < 0x80) {
        appendByte(enc, (uint8_t)ch);
        return;
    }
    const uint8_t bytes[3] = {(uint8_t)(0x80 | (ch >> 16)), (uint8_t)((ch >> 8) & 0xFF), (uint8_t)(ch & 0xFF)};
    append(enc, bytes, 3);
}

void pbEncoderEncodeChars(pbEncoder *enc, const PB_CHAR *chs, PB_INT count)
{
    PB_ASSERT(enc);
    PB_ASSERT(count >= 0);
    PB_ASSERT(chs || count == 0);
    for (PB_INT i = 0; i < count; i++) PB_ASSERT(chs[i] <= 0x10FFFF);
    appendChars(enc, chs, count);
}

void pbEncoderEncodeString(pbEncoder *enc, pbString *pbs)
{
    PB_ASSERT(enc);
    PB_ASSERT(pbs);
    const PB_INT length = pbStringLength(pbs);
    pbEncoderEncodeInt(enc, length);
    // A string's code points are valid: no check of each.
    appendChars(enc, pbStringBacking(pbs), length);
}

void pbEncoderEncodeBuffer(pbEncoder *enc, pbBuffer *buffer)
{
    PB_ASSERT(enc);
    PB_ASSERT(buffer);
    PB_ASSERT(pbBufferBitLength( buffer ) % 8 == 0);
    pbEncoderEncodeInt(enc, pbBufferLength(buffer));
    appendRange(enc, buffer, 0, pbBufferLength(buffer));
}

void pbEncoderEncodeStore(pbEncoder *enc, pbStore *store)
{
    PB_ASSERT(enc);
    PB_ASSERT(store);
    pbStoreLegacyBinaryEncodeToEncoder(store, enc);
}

void pbEncoderEncodeStringVector(pbEncoder *enc, pbVector *vec)
{
    PB_ASSERT(enc);
    PB_ASSERT(vec);
    const PB_INT length = pbVectorLength(vec);
    pbEncoderEncodeInt(enc, length);
    for (PB_INT i = 0; i < length; i++) {
        auto item = pb::adopt(pbVectorObjAt(vec, i));
        auto text = pb::adopt(pbObjToString(item.get()));
        pbEncoderEncodeString(enc, text.get());
    }
}

void pbEncoderEncodeIdentifier(pbEncoder *enc, pbIdentifier *identifier)
{
    PB_ASSERT(enc);
    PB_ASSERT(identifier);
    auto buffer = pb::adopt(pbIdentifierBuffer(identifier));
    pbEncoderEncodeBuffer(enc, buffer.get());
}

void pbEncoderEncodeOptionalString(pbEncoder *enc, pbString *pbs)
{
    pbEncoderEncodeBool(enc, pbs != nullptr);
    if (pbs) pbEncoderEncodeString(enc, pbs);
}

void pbEncoderEncodeOptionalBuffer(pbEncoder *enc, pbBuffer *buffer)
{
    pbEncoderEncodeBool(enc, buffer != nullptr);
    if (buffer) pbEncoderEncodeBuffer(enc, buffer);
}

void pbEncoderEncodeOptionalStore(pbEncoder *enc, pbStore *store)
{
    pbEncoderEncodeBool(enc, store != nullptr);
    if (store) pbEncoderEncodeStore(enc, store);
}

void pbEncoderEncodeOptionalStringVector(pbEncoder *enc, pbVector *vec)
{
    pbEncoderEncodeBool(enc, vec != nullptr);
    if (vec) pbEncoderEncodeStringVector(enc, vec);
}

void pbEncoderEncodeOptionalIdentifier(pbEncoder *enc, pbIdentifier *identifier)
{
    pbEncoderEncodeBool(enc, identifier != nullptr);
    if (identifier) pbEncoderEncodeIdentifier(enc, identifier);
}

}  // extern "C"
