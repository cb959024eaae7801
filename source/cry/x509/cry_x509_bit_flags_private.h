/* Flag words read from a BIT STRING extension by bit position, shared by the key usage and
   Netscape certificate type flags. Positions, not libcrypto's KU_/NS_ words: those number the
   bits in another order and merge some. */
#pragma once

#include <openssl/asn1.h>

#include "pb/sys/pb_types.h"

namespace cry::x509 {

struct BitFlag {
    PB_INT flag;
    int bit;
};

template <size_t N>
PB_INT flagsOfBits(const ASN1_BIT_STRING *bitString, const BitFlag (&table)[N])
{
    PB_INT flags = 0;
    for (const BitFlag &b : table)
        if (ASN1_BIT_STRING_get_bit(bitString, b.bit)) flags |= b.flag;
    return flags;
}

}  // namespace cry::x509
