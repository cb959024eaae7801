/* Identifiers. All texts have 32 characters and the digits order before the letters, so
   identifiers order as their 16 bytes read as an unsigned big-endian number. An identifier holds
   those bytes; the text is made when first asked for: most (a trace stream's) are never printed,
   and the text would be four times the identifier. */
#include "pb/base/pb_identifier.h"

#include <string.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_random.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"

namespace {

constexpr PB_INT kLength = 32;

}  // namespace

struct pbIdentifier {
    pbObj obj;
    uint8_t bytes[kLength / 2];
    pbString *string;  // null until asked for; set once, atomically
};

PB_TYPE_CREATE_DECLARE(pbIdentifier, pbIdentifier);

namespace {

int hexValue(PB_CHAR c)
{
    if (c >= '0' && c <= '9') return (int)(c - '0');
    if (c >= 'A' && c <= 'F') return (int)(c - 'A' + 10);
    return -1;
}

void identifierFree(pbObj *obj)
{
    pbString *string = ((pbIdentifier *)obj)->string;
    if (string) pbStringRelease(string);
}

PB_INT identifierCompare(pbObj *a, pbObj *b)
{
    const int order = memcmp(((pbIdentifier *)a)->bytes, ((pbIdentifier *)b)->bytes, kLength / 2);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

/* The text, made by the first caller; a racing one drops its copy for the kept one. Borrowed. */
pbString *textOf(pbIdentifier *identifier)
{
    pbString *held = __atomic_load_n(&identifier->string, __ATOMIC_ACQUIRE);
    if (held) return held;
    // Hexadecimal digits as code points: nothing to decode or check.
    PB_CHAR text[kLength];
    for (PB_INT i = 0; i < kLength / 2; i++) {
        text[2 * i] = (PB_CHAR)"0123456789ABCDEF"[identifier->bytes[i] >> 4];
        text[2 * i + 1] = (PB_CHAR)"0123456789ABCDEF"[identifier->bytes[i] & 0xF];
    }
    pbString *made = pb___StringCreateFromValidChars(text, kLength);
    if (__atomic_compare_exchange_n(&identifier->string, &held, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return made;
    pbStringRelease(made);
    return held;
}

pbString *identifierToString(pbObj *obj) { return pbStringRetain(textOf((pbIdentifier *)obj)); }

/* From 32 code points; null unless every one is a hexadecimal digit as the text has them. */
pbIdentifier *tryCreate(const PB_CHAR *chars)
{
    uint8_t bytes[kLength / 2];
    for (PB_INT i = 0; i < kLength / 2; i++) {
        const int high = hexValue(chars[2 * i]);
        const int low = hexValue(chars[2 * i + 1]);
        if (high < 0 || low < 0) return nullptr;
        bytes[i] = (uint8_t)(high << 4 | low);
    }
    pbIdentifier *identifier = pbIdentifierCreateObj();
    memcpy(identifier->bytes, bytes, sizeof bytes);
    return identifier;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_IDENTIFIER, pbIdentifier, pbIdentifier, identifierFree, identifierCompare, identifierToString);

extern "C" {

pbIdentifier *pbIdentifierCreate(void)
{
    pbIdentifier *identifier = pbIdentifierCreateObj();
    pbRandomBytes(identifier->bytes, sizeof identifier->bytes);
    return identifier;
}

pbIdentifier *pbIdentifierTryCreateFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    if (pbStringLength(pbs) != kLength) return nullptr;
    pbIdentifier *identifier = tryCreate(pbStringBacking(pbs));
    if (identifier) identifier->string = pbStringRetain(pbs);
    return identifier;
}

pbIdentifier *pbIdentifierTryCreateFromBuffer(pbBuffer *buf)
{
    PB_ASSERT(buf);
    // Anything but 32 whole bytes of upper-case hexadecimal ASCII fails, non-ASCII bytes included.
    if (pbBufferBitLength(buf) != kLength * 8) return nullptr;
    const uint8_t *bytes = pbBufferBacking(buf);
    PB_CHAR chars[kLength];
    for (PB_INT i = 0; i < kLength; i++) chars[i] = bytes[i];
    return tryCreate(chars);
}

pbString *pbIdentifierString(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    return pbStringRetain(textOf(identifier));
}

pbBuffer *pbIdentifierBuffer(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    const PB_CHAR *chars = pbStringBacking(textOf(identifier));
    uint8_t bytes[kLength];
    for (PB_INT i = 0; i < kLength; i++) bytes[i] = (uint8_t)chars[i];
    return pbBufferCreateFromBytesCopy(bytes, kLength);
}

}  // extern "C"
