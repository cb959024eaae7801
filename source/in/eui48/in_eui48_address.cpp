/* EUI-48 addresses: the digit walk that reads them, the bit tests and the text forms. */
#include "in/eui48/in_eui48_address.h"

#include "pb/unicode/pb_unicode_properties.h"

// Packs the six octets of an EUI-48 address into the low 48 bits of one integer, the first octet
// highest, so bit tests, ordering and the manufacturer prefix are plain integer arithmetic. The
// byte, buffer and string readers build that integer and end in inEui48AddressCreate, which
// asserts its range. No function here changes the value after that. The getters read it through
// valueOf, and the text forms share octets.
struct inEui48Address {
    pbObj obj;
    PB_INT value;
};

PB_TYPE_CREATE_DECLARE(inEui48Address, inEui48Address);

namespace {

// The first octet lies in bits 47..40, so bit 40 is its lowest bit: a first octet of 0x01 has it
// set, 0x02 does not.
constexpr PB_INT kBitGroup = PB_INT(1) << 40;
constexpr PB_INT kBitLocal = PB_INT(1) << 41;

// Compares values, not objects: two objects made separately from one address give 0. Numeric order
// equals octet order from the first octet on.
PB_INT eui48Compare(pbObj *objA, pbObj *objB)
{
    const PB_INT a = ((inEui48Address *)objA)->value, b = ((inEui48Address *)objB)->value;
    return a < b ? -1 : a > b ? 1 : 0;
}

pbString *eui48ToString(pbObj *obj) { return inEui48AddressToStringExpand((inEui48Address *)obj, ':'); }

/* The first octets of value, each as two lower-case digits, the separator (if any) between them. */
pbString *octets(PB_INT value, int count, PB_CHAR separator, bool separated)
{
    static const char kDigits[] = "0123456789abcdef";
    // Room for the longest form: 6 * 2 digits and 5 separators. No terminator is stored, as the
    // length is passed on.
    PB_CHAR chars[17];
    PB_INT length = 0;
    for (int i = 0; i < count; i++) {
        if (i && separated) chars[length++] = separator;
        // The shift runs from 40 for the first octet down to 0 for the sixth; a count of 3 stops
        // at 24.
        const PB_INT octet = (value >> (40 - 8 * i)) & 0xFF;
        chars[length++] = (unsigned char)kDigits[octet >> 4];
        chars[length++] = (unsigned char)kDigits[octet & 0xF];
    }
    return pbStringCreateFromCharsCopy(chars, length);
}

PB_INT valueOf(inEui48Address *inea)
{
    PB_ASSERT(inea);
    return inea->value;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_EUI48_ADDRESS, inEui48Address, inEui48Address, nullptr, eui48Compare, eui48ToString);

extern "C" {

inEui48Address *inEui48AddressCreate(PB_INT source)
{
    PB_ASSERT(source >= 0 && source <= 0xffffffffffff);
    inEui48Address *inea = inEui48AddressCreateObj();
    inea->value = source;
    return inea;
}

inEui48Address *inEui48AddressCreateFromBytes(const uint8_t *source)
{
    PB_ASSERT(source);
    PB_INT value = 0;
    // Each step moves the earlier octets up by eight bits: 0x02 then 0x1b gives 0x021b.
    for (int i = 0; i < 6; i++) value = value << 8 | source[i];
    return inEui48AddressCreate(value);
}

inEui48Address *inEui48AddressTryCreateFromBuffer(pbBuffer *buf)
{
    PB_ASSERT(buf);
    if (pbBufferLength(buf) < 6) return nullptr;
    return inEui48AddressCreateFromBytes(pbBufferBacking(buf));
}

inEui48Address *inEui48AddressTryCreateFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    const PB_CHAR *chars = pbStringBacking(pbs);
    const PB_INT length = pbStringLength(pbs);
    // Skip to the first digit; from there collect digits, pass over '-' and ':', stop at anything else.
    PB_INT value = 0, digits = 0;
    for (PB_INT i = 0; i < length; i++) {
        const PB_INT digit = pbUnicodeHexadecimalDigitValue(chars[i]);
        if (digit >= 0) {
            // A thirteenth digit refuses the whole text at once, which also keeps value within 48
            // bits.
            if (++digits > 12) return nullptr;
            value = value << 4 | digit;
        } else if (digits > 0 && chars[i] != '-' && chars[i] != ':') {
            break;
        }
    }
    // "(00:1b:44:11:3a:b7)" is accepted: the first bracket is passed over, the last ends the walk
    // with twelve digits.
    return digits == 12 ? inEui48AddressCreate(value) : nullptr;
}

PB_INT inEui48AddressValue(inEui48Address *inea) { return valueOf(inea); }

// Drops the last three octets: 0x001b44113ab7 gives 0x001b44.
PB_INT inEui48AddressOui(inEui48Address *inea) { return valueOf(inea) >> 24; }

PB_BOOL inEui48AddressUnicast(inEui48Address *inea) { return PB_BOOL_FROM(!(valueOf(inea) & kBitGroup)); }

PB_BOOL inEui48AddressMulticast(inEui48Address *inea) { return PB_BOOL_FROM(valueOf(inea) & kBitGroup); }

// The all-ones address also has bits 40 and 41 set, so it counts as multicast and locally
// administered too.
PB_BOOL inEui48AddressBroadcast(inEui48Address *inea) { return PB_BOOL_FROM(valueOf(inea) == 0xFFFFFFFFFFFF); }

PB_BOOL inEui48AddressGloballyUnique(inEui48Address *inea) { return PB_BOOL_FROM(!(valueOf(inea) & kBitLocal)); }

PB_BOOL inEui48AddressLocallyAdministered(inEui48Address *inea) { return PB_BOOL_FROM(valueOf(inea) & kBitLocal); }

// The separator argument is ignored when separated is false, hence the 0.
pbString *inEui48AddressManufacturerPrefix(inEui48Address *inea) { return octets(valueOf(inea), 3, 0, false); }

pbString *inEui48AddressToStringShrink(inEui48Address *inea) { return octets(valueOf(inea), 6, 0, false); }

pbString *inEui48AddressToStringExpand(inEui48Address *inea, PB_CHAR separator)
{
    PB_ASSERT(inea);
    PB_ASSERT(PB_CHAR_OK( separator ));
    return octets(inea->value, 6, separator, true);
}

}  // extern "C"
