/* Identifiers. All texts have 32 characters and the digits order before the letters, so
   identifiers order as their 16 bytes read as an unsigned big-endian number. */
#include "pb/base/pb_identifier.h"

#include "pb/base/pb_random.h"
#include "pb/base/pb_string.h"

struct pbIdentifier {
    pbObj obj;
    pbString *string;
};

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
    pbIdentifier *identifier = (pbIdentifier *)pb___ObjCreate(sizeof(pbIdentifier), &pb___sort_PB_IDENTIFIER);
    identifier->string = pbs;
    return identifier;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_IDENTIFIER, pbIdentifier, pbIdentifier, identifierFree, identifierCompare, identifierToString)

extern "C" {

pbIdentifier *pbIdentifierCreate(void)
{
    unsigned char bytes[kLength / 2];
    pbRandomBytes(bytes, sizeof bytes);
    char text[kLength];
    for (size_t i = 0; i < sizeof bytes; i++) {
        text[2 * i] = "0123456789ABCDEF"[bytes[i] >> 4];
        text[2 * i + 1] = "0123456789ABCDEF"[bytes[i] & 0xF];
    }
    return create(pbStringCreateFromCstr(text, kLength));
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

pbString *pbIdentifierString(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    return pbStringRetain(identifier->string);
}

}  // extern "C"
