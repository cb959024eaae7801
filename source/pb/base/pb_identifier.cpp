/* Identifiers. All texts have 32 characters and the digits order before the letters, so
   identifiers order as their 16 bytes read as an unsigned big-endian number. */
#include "pb/base/pb_identifier.h"

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_random.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"

struct pbIdentifier {
    pbObj obj;
    pbString *string;
};

PB_TYPE_CREATE_DECLARE(pbIdentifier, pbIdentifier);

namespace {

constexpr PB_INT kLength = 32;

bool isHexDigit(PB_CHAR c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void identifierFree(pbObj *obj) { pbStringRelease(((pbIdentifier *)obj)->string); }

PB_INT identifierCompare(pbObj *a, pbObj *b)
{
    return pbStringCompare(((pbIdentifier *)a)->string, ((pbIdentifier *)b)->string);
}

pbString *identifierToString(pbObj *obj) { return pbStringRetain(((pbIdentifier *)obj)->string); }

/* Takes over the string. */
pbIdentifier *create(pbString *pbs)
{
    pbIdentifier *identifier = pbIdentifierCreateObj();
    identifier->string = pbs;
    return identifier;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_IDENTIFIER, pbIdentifier, pbIdentifier, identifierFree, identifierCompare, identifierToString);

extern "C" {

pbIdentifier *pbIdentifierCreate(void)
{
    unsigned char bytes[kLength / 2];
    pbRandomBytes(bytes, sizeof bytes);
    // Hexadecimal digits as code points: nothing to decode or check.
    PB_CHAR text[kLength];
    for (size_t i = 0; i < sizeof bytes; i++) {
        text[2 * i] = (PB_CHAR)"0123456789ABCDEF"[bytes[i] >> 4];
        text[2 * i + 1] = (PB_CHAR)"0123456789ABCDEF"[bytes[i] & 0xF];
    }
    return create(pb___StringCreateFromValidChars(text, kLength));
}

pbIdentifier *pbIdentifierTryCreateFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    if (pbStringLength(pbs) != kLength) return nullptr;
    const PB_CHAR *chars = pbStringBacking(pbs);
    for (PB_INT i = 0; i < kLength; i++)
        if (!isHexDigit(chars[i])) return nullptr;
    return create(pbStringRetain(pbs));
}

pbIdentifier *pbIdentifierTryCreateFromBuffer(pbBuffer *buf)
{
    PB_ASSERT(buf);
    // Anything but 32 whole bytes of upper-case hexadecimal ASCII fails, non-ASCII bytes included.
    if (pbBufferBitLength(buf) != kLength * 8) return nullptr;
    const uint8_t *bytes = pbBufferBacking(buf);
    PB_CHAR chars[kLength];
    for (PB_INT i = 0; i < kLength; i++) {
        if (!isHexDigit(bytes[i])) return nullptr;
        chars[i] = bytes[i];
    }
    return create(pbStringCreateFromCharsCopy(chars, kLength));
}

pbString *pbIdentifierString(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    return pbStringRetain(identifier->string);
}

pbBuffer *pbIdentifierBuffer(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    const PB_CHAR *chars = pbStringBacking(identifier->string);
    uint8_t bytes[kLength];
    for (PB_INT i = 0; i < kLength; i++) bytes[i] = (uint8_t)chars[i];
    return pbBufferCreateFromBytesCopy(bytes, kLength);
}

}  // extern "C"
