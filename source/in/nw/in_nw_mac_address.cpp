/* MAC addresses: the split parser, byte access, unsigned order and the upper-case text. */
#include "in/nw/in_nw_mac_address.h"

#include <string.h>

#include "in/in_private.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"

struct inNwMacAddress {
    pbObj obj;
    uint8_t bytes[6];
};

PB_TYPE_CREATE_DECLARE(inNwMacAddress, inNwMacAddress);

namespace {

PB_INT macCompare(pbObj *objA, pbObj *objB)
{
    const int c = memcmp(((inNwMacAddress *)objA)->bytes, ((inNwMacAddress *)objB)->bytes, 6);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

pbString *macToString(pbObj *obj)
{
    const uint8_t *b = ((inNwMacAddress *)obj)->bytes;
    return pbStringCreateFromFormatCstr("%^02!16i:%^02!16i:%^02!16i:%^02!16i:%^02!16i:%^02!16i", -1, (PB_INT)b[0],
                                        (PB_INT)b[1], (PB_INT)b[2], (PB_INT)b[3], (PB_INT)b[4], (PB_INT)b[5]);
}

PB_INT countOf(const PB_CHAR *chars, PB_INT length, PB_CHAR ch)
{
    PB_INT n = 0;
    for (PB_INT i = 0; i < length; i++) n += chars[i] == ch;
    return n;
}

/* The six parts between the five separators, each a whole hexadecimal number up to 255. */
bool parseParts(const PB_CHAR *chars, PB_INT length, PB_CHAR separator, uint8_t out[6])
{
    PB_INT start = 0, part = 0;
    for (PB_INT i = 0; i <= length; i++) {
        if (i < length && chars[i] != separator) continue;
        PB_INT value;
        if (!in::scanField(chars + start, i - start, 16, 255, &value)) return false;
        out[part++] = (uint8_t)value;
        start = i + 1;
    }
    return true;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_NW_MAC_ADDRESS, inNwMacAddress, inNwMacAddress, nullptr, macCompare, macToString);

extern "C" {

inNwMacAddress *inNwMacAddressCreate(void)
{
    static const uint8_t zero[6] = {};
    return inNwMacAddressCreateFromBytes(zero);
}

inNwMacAddress *inNwMacAddressCreateFrom(inNwMacAddress *source)
{
    PB_ASSERT(source);
    return inNwMacAddressCreateFromBytes(source->bytes);
}

inNwMacAddress *inNwMacAddressCreateFromBytes(const uint8_t *addr)
{
    PB_ASSERT(addr);
    inNwMacAddress *ma = inNwMacAddressCreateObj();
    memcpy(ma->bytes, addr, 6);
    return ma;
}

inNwMacAddress *inNwMacAddressTryCreateFromBuffer(pbBuffer *buf)
{
    PB_ASSERT(buf);
    if (pbBufferLength(buf) < 6) return nullptr;
    return inNwMacAddressCreateFromBytes(pbBufferBacking(buf));
}

inNwMacAddress *inNwMacAddressTryCreateFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    const PB_CHAR *chars = pbStringBacking(pbs);
    const PB_INT length = pbStringLength(pbs);
    // Six parts split at ':' (at most seven taken), else six split at '-'.
    PB_CHAR separator;
    if (countOf(chars, length, ':') == 5) separator = ':';
    else if (countOf(chars, length, '-') == 5) separator = '-';
    else return nullptr;
    uint8_t bytes[6];
    return parseParts(chars, length, separator, bytes) ? inNwMacAddressCreateFromBytes(bytes) : nullptr;
}

const uint8_t *inNwMacAddressBacking(inNwMacAddress *ma)
{
    PB_ASSERT(ma);
    return ma->bytes;
}

PB_INT inNwMacAddressLength(inNwMacAddress *ma)
{
    PB_ASSERT(ma);
    return 6;
}

PB_INT inNwMacAddressByteAt(inNwMacAddress *ma, PB_INT byteIdx)
{
    PB_ASSERT(ma);
    PB_ASSERT(byteIdx >= 0);
    PB_ASSERT(byteIdx < 6);
    return ma->bytes[byteIdx];
}

void inNwMacAddressSetByteAt(inNwMacAddress **ma, PB_INT byteIdx, PB_INT value)
{
    PB_ASSERT(ma);
    PB_ASSERT(*ma);
    PB_ASSERT(byteIdx >= 0);
    PB_ASSERT(byteIdx < 6);
    pb::makePrivate(ma, inNwMacAddressCreateFrom)->bytes[byteIdx] = (uint8_t)value;
}

pbBuffer *inNwMacAddressToBuffer(inNwMacAddress *ma)
{
    PB_ASSERT(ma);
    return pbBufferCreateFromBytesCopy(ma->bytes, 6);
}

}  // extern "C"
