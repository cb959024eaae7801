/* UUID values: creation, the binary and text forms and the variant and version fields. */
#include "cry/uuid/cry_uuid.h"

#include <string.h>

#include "cry/base/cry_random.h"
#include "cry/hash/cry_hash.h"
#include "pb/charset/pb_charset.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

// Makes UUID values from random bytes, a SHA-1 digest, raw bytes or text, and reads them back as
// bytes, text and fields. Each way of making one ends in newUuid, which fills a fresh object, and
// nothing here changes the bytes afterwards. The random and name-based paths run stamp on a local
// array first, while binary, text, nil and copied values keep their bits as given. Text comes in
// through parse and goes out through cryUuidToStringWithFlags, which also serves as the type's
// print form.
constexpr PB_INT kUuidBytes = 16;
// 16 bytes as 32 digits, plus 4 separators.
constexpr PB_INT kBodyLength = 36;
/* The body and three enclosures of two characters each. */
constexpr PB_INT kMaxTextLength = kBodyLength + 6;

}  // namespace

struct cryUuid {
    pbObj obj;
    uint8_t bytes[kUuidBytes];
};

namespace {

PB_INT uuidCompare(pbObj *objA, pbObj *objB)
{
    // memcmp promises only the sign of its result, so the next line reduces it to -1, 0 or 1.
    const int r = memcmp(cryUuidFrom(objA)->bytes, cryUuidFrom(objB)->bytes, kUuidBytes);
    return (r > 0) - (r < 0);
}

pbString *uuidToString(pbObj *obj) { return cryUuidToStringWithFlags(cryUuidFrom(obj), 0); }

}  // namespace

// The null stands where a free function would go: the bytes lie inside the object, so a UUID has
// nothing of its own to release.
PB_TYPE_DEFINE(cry, CRY_UUID, cryUuid, cryUuid, nullptr, uuidCompare, uuidToString);

namespace {

cryUuid *newUuid(const uint8_t *bytes)
{
    cryUuid *uuid = cryUuidCreateObj();
    memcpy(uuid->bytes, bytes, kUuidBytes);
    return uuid;
}

/* Version in the high nibble of byte 6, variant 10 in the high bits of byte 8. */
void stamp(uint8_t *bytes, uint8_t version)
{
    // With version 4 a byte 6 of 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF; the other
    // 122 bits stay.
    bytes[6] = (uint8_t)((bytes[6] & 0x0F) | (version << 4));
    bytes[8] = (uint8_t)((bytes[8] & 0x3F) | 0x80);
}

int hexValue(PB_CHAR ch)
{
    if (ch >= '0' && ch <= '9') return (int)(ch - '0');
    if (ch >= 'a' && ch <= 'f') return (int)(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F') return (int)(ch - 'A' + 10);
    return -1;
}

// Offsets in the text, not in the digits: groups of 8, 4, 4 and 4 digits, each later offset also
// counting the separators before it.
bool isSeparatorAt(PB_INT at) { return at == 8 || at == 13 || at == 18 || at == 23; }

bool encloses(PB_CHAR first, PB_CHAR last)
{
    return (first == '{' && last == '}') || (first == '\'' && last == '\'') || (first == '"' && last == '"');
}

/* The layers are peeled by moving both ends inwards, so nested enclosures cost their length once. */
cryUuid *parse(const PB_CHAR *text, PB_INT length)
{
    PB_INT begin = 0, end = length;
    while (begin < end && pbUnicodeIsWhiteSpace(text[begin])) begin++;
    while (end > begin && pbUnicodeIsWhiteSpace(text[end - 1])) end--;
    for (;;) {
        // Two characters are the least that can enclose anything; without this test a lone
        // apostrophe would match itself as both ends.
        if (end - begin < 2) return nullptr;
        if (!encloses(text[begin], text[end - 1])) break;
        begin++;
        end--;
    }
    // White space was trimmed only outside the layers, so a blank inside a brace fails here. The
    // exact length also bounds the loop: the last pair starts at 34, and 32 digits fill the 16
    // bytes exactly. Every group has an even number of digits, so no pair straddles a separator.
    if (end - begin != kBodyLength) return nullptr;
    const PB_CHAR *body = text + begin;
    uint8_t bytes[kUuidBytes];
    PB_INT byte = 0;
    for (PB_INT at = 0; at < kBodyLength;) {
        if (isSeparatorAt(at)) {
            if (body[at] != '-' && body[at] != '_') return nullptr;
            at++;
            continue;
        }
        // A pair is two ASCII hexadecimal digits and nothing else: no sign, space or other script.
        const int high = hexValue(body[at]), low = hexValue(body[at + 1]);
        if (high < 0 || low < 0) return nullptr;
        // "6b" gives 6 << 4 | 11, which is 0x6B.
        bytes[byte++] = (uint8_t)(high << 4 | low);
        at += 2;
    }
    return newUuid(bytes);
}

}  // namespace

extern "C" {

cryUuid *cryUuidCreate(void)
{
    uint8_t bytes[kUuidBytes];
    cryRandomBytes(bytes, kUuidBytes);
    stamp(bytes, 4);
    return newUuid(bytes);
}

cryUuid *cryUuidCreateNil(void)
{
    // Not stamped, so the nil UUID reads as variant RESERVED_FOR_NCS and version -1.
    const uint8_t bytes[kUuidBytes] = {};
    return newUuid(bytes);
}

cryUuid *cryUuidCreateFrom(cryUuid *uuid)
{
    PB_ASSERT(uuid);
    return newUuid(uuid->bytes);
}

cryUuid *cryUuidTryCreateNameBased(cryUuid *nameSpace, pbBuffer *name)
{
    PB_ASSERT(nameSpace);
    PB_ASSERT(name);
    auto hash = pb::adopt(cryHashTryCreate(CRY_HASH_ALGORITHM_SHA1));
    if (!hash) return nullptr;
    // The namespace goes in before the name; the order is part of the result, and swapping it
    // would give other UUIDs for the same names.
    cryHashUpdateBytes(hash.get(), nameSpace->bytes, kUuidBytes);
    cryHashUpdate(hash.get(), name);
    auto digest = pb::adopt(cryHashFinal(hash.get()));
    uint8_t bytes[kUuidBytes];
    // A SHA-1 digest has 20 bytes; the first 16 are kept and the rest dropped.
    memcpy(bytes, pbBufferBacking(digest.get()), kUuidBytes);
    stamp(bytes, 5);
    return newUuid(bytes);
}

cryUuid *cryUuidTryCreateNameBasedStringName(cryUuid *nameSpace, pbString *name)
{
    PB_ASSERT(name);
    auto buffer = pb::adopt(pbCharsetConvertStringToBuffer(PB_CHARSET_UTF_8, name));
    return cryUuidTryCreateNameBased(nameSpace, buffer.get());
}

cryUuid *cryUuidTryCreateFromBinaryBytes(const void *bytes, PB_INT length)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(bytes || length == 0);
    // Tested before any byte is read, so null bytes with length 0 end here. The version and
    // variant bits are not checked: any 16 bytes make a UUID.
    if (length != kUuidBytes) return nullptr;
    return newUuid((const uint8_t *)bytes);
}

cryUuid *cryUuidTryCreateFromBinary(pbBuffer *buffer)
{
    PB_ASSERT(buffer);
    return cryUuidTryCreateFromBinaryBytes(pbBufferBacking(buffer), pbBufferLength(buffer));
}

pbBuffer *cryUuidToBinary(cryUuid *uuid)
{
    PB_ASSERT(uuid);
    return pbBufferCreateFromBytesCopy(uuid->bytes, kUuidBytes);
}

cryUuid *cryUuidTryCreateFromString(pbString *text)
{
    PB_ASSERT(text);
    return parse(pbStringBacking(text), pbStringLength(text));
}

cryUuid *cryUuidTryCreateFromStringCstr(const char *text, PB_INT length)
{
    PB_ASSERT(text || length == 0);
    auto string = pb::adopt(pbStringCreateFromCstr(text, length));
    return cryUuidTryCreateFromString(string.get());
}

cryUuid *cryUuidTryCreateFromStringWcstr(const PB_CHAR *text, PB_INT length)
{
    PB_ASSERT(text || length == 0);
    auto string = pb::adopt(pbStringCreateFromWcstr(text, length));
    return cryUuidTryCreateFromString(string.get());
}

pbString *cryUuidToStringWithFlags(cryUuid *uuid, cryUuidStringFlags flags)
{
    PB_ASSERT(uuid);
    const char *digits = (flags & CRY_UUID_STRING_FLAG_UPPERCASE) ? "0123456789ABCDEF" : "0123456789abcdef";
    const char separator = (flags & CRY_UUID_STRING_FLAG_LOW_LINE) ? '_' : '-';
    char body[kBodyLength];
    PB_INT at = 0;
    for (PB_INT i = 0; i < kUuidBytes; i++) {
        // A separator before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 groups that parse expects,
        // so the output reads back.
        if (i == 4 || i == 6 || i == 8 || i == 10) body[at++] = separator;
        body[at++] = digits[uuid->bytes[i] >> 4];
        body[at++] = digits[uuid->bytes[i] & 0x0F];
    }
    // Enclosures from the inside out: the outermost is the last flag set of this list.
    char opens[3], closes[3];
    PB_INT layers = 0;
    const struct {
        cryUuidStringFlags flag;
        char open, close;
    } kEnclosures[] = {{CRY_UUID_STRING_FLAG_CURLY_BRACKET, '{', '}'},
                       {CRY_UUID_STRING_FLAG_APOSTROPHE, '\'', '\''},
                       {CRY_UUID_STRING_FLAG_QUOTATION_MARK, '"', '"'}};
    for (const auto &e : kEnclosures) {
        if (!(flags & e.flag)) continue;
        opens[layers] = e.open;
        closes[layers++] = e.close;
    }
    char text[kMaxTextLength];
    PB_INT length = 0;
    // Openers run backwards and closers forwards, so the layers nest. Curly bracket with quotation
    // mark (4 | 16) gives a quotation mark, a brace, the body, then a brace and a quotation mark:
    // 40 characters of the 42 there is room for.
    for (PB_INT i = layers; i-- > 0;) text[length++] = opens[i];
    memcpy(text + length, body, kBodyLength);
    length += kBodyLength;
    for (PB_INT i = 0; i < layers; i++) text[length++] = closes[i];
    return pbStringCreateFromAscii(text, length);
}

PB_INT cryUuidVariant(cryUuid *uuid)
{
    PB_ASSERT(uuid);
    const uint8_t b = uuid->bytes[8];
    // The field has a variable length, so the bits are tested from the top and the first clear one
    // decides: 0xBF (binary 1011 1111) stops at the second test and is STANDARD.
    if (!(b & 0x80)) return CRY_UUID_VARIANT_RESERVED_FOR_NCS;
    if (!(b & 0x40)) return CRY_UUID_VARIANT_STANDARD;
    if (!(b & 0x20)) return CRY_UUID_VARIANT_RESERVED_FOR_MICROSOFT;
    return CRY_UUID_VARIANT_RESERVED_FOR_FUTURE;
}

PB_INT cryUuidVersion(cryUuid *uuid)
{
    PB_ASSERT(uuid);
    const PB_INT field = uuid->bytes[6] >> 4;
    // The constants count from 0, so a field of 4 returns 3, RANDOM_NUMBER_BASED. The variant is
    // not consulted.
    return field >= 1 && field <= 5 ? field - 1 : -1;
}

}  // extern "C"
