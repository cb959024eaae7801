/* The key usage flag set and its bits in a certificate's keyUsage extension. */
#include "cry/x509/cry_x509_key_usage.h"
#include "cry/x509/cry_x509_key_usage_private.h"

#include <openssl/asn1.h>

#include <iterator>

#include "cry/cry_private.h"
#include "cry/x509/cry_x509_bit_flags_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

// Ties the key usage flags to their names and to the bit positions of the certificate extension.
// One table of named values feeds the flag set macro; a second pairs each flag with its bit and
// drives the conversions from and to a BIT STRING. The short names run parallel to that second
// table and are picked by index.
constexpr pb::NamedValue kKeyUsages[] = {
    PB_NAMED(CRY_X509_KEY_USAGE_DIGITAL_SIGNATURE), PB_NAMED(CRY_X509_KEY_USAGE_NON_REPUDIATION),
    PB_NAMED(CRY_X509_KEY_USAGE_KEY_ENCIPHERMENT),  PB_NAMED(CRY_X509_KEY_USAGE_DATA_ENCIPHERMENT),
    PB_NAMED(CRY_X509_KEY_USAGE_KEY_AGREEMENT),     PB_NAMED(CRY_X509_KEY_USAGE_KEY_CERT_SIGN),
    PB_NAMED(CRY_X509_KEY_USAGE_CRL_SIGN),          PB_NAMED(CRY_X509_KEY_USAGE_ENCIPHER_ONLY),
    PB_NAMED(CRY_X509_KEY_USAGE_DECIPHER_ONLY),
};
PB_FLAGSET_DEFINE(cryX509KeyUsage, cry___X509KeyUsage, kKeyUsages, nullptr);

namespace {

// Flag i is bit i of the BIT STRING; the short names are in the same order.
constexpr cry::x509::BitFlag kKeyUsageBits[] = {
    {CRY_X509_KEY_USAGE_DIGITAL_SIGNATURE, 0}, {CRY_X509_KEY_USAGE_NON_REPUDIATION, 1},
    {CRY_X509_KEY_USAGE_KEY_ENCIPHERMENT, 2},  {CRY_X509_KEY_USAGE_DATA_ENCIPHERMENT, 3},
    {CRY_X509_KEY_USAGE_KEY_AGREEMENT, 4},     {CRY_X509_KEY_USAGE_KEY_CERT_SIGN, 5},
    {CRY_X509_KEY_USAGE_CRL_SIGN, 6},          {CRY_X509_KEY_USAGE_ENCIPHER_ONLY, 7},
    {CRY_X509_KEY_USAGE_DECIPHER_ONLY, 8},
};
constexpr const char *kKeyUsageSns[] = {
    "digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment", "keyAgreement",
    "keyCertSign",      "cRLSign",        "encipherOnly",    "decipherOnly",
};
// Guards the shared index in cry___X509KeyUsageToOpensslSn. It compares the counts only, so the
// order has to be kept by hand.
static_assert(std::size(kKeyUsageSns) == std::size(kKeyUsageBits));

}  // namespace

extern "C" {

cryX509KeyUsage cry___X509KeyUsageFromOpensslKeyUsage(const ASN1_BIT_STRING *bitString)
{
    PB_ASSERT(bitString);
    return cry::x509::flagsOfBits(bitString, kKeyUsageBits);
}

ASN1_BIT_STRING *cry___X509KeyUsageToOpensslKeyUsage(cryX509KeyUsage flags)
{
    ASN1_BIT_STRING *bitString = ASN1_BIT_STRING_new();
    PB_ASSERT(bitString);
    // Flags outside the table are ignored. For 33 (1 + 32) bits 0 and 5 are set, giving the byte
    // 0x84, since bit 0 is the highest of its byte; flag 256 is bit 8 and needs a second byte.
    for (const cry::x509::BitFlag &b : kKeyUsageBits)
        if (flags & b.flag) PB_ASSERT(ASN1_BIT_STRING_set_bit( bitString, b.bit, 1 ));
    return bitString;
}

pbString *cry___X509KeyUsageToOpensslSn(cryX509KeyUsage flags)
{
    auto text = pb::adopt(pbStringCreate());
    for (size_t i = 0; i < std::size(kKeyUsageBits); i++) {
        if (!(flags & kKeyUsageBits[i].flag)) continue;
        // The comma goes before every name but the first: 33 gives "digitalSignature,keyCertSign".
        if (pbStringLength(text.get()) > 0) pbStringAppendChar(text.ptr(), ',');
        pbStringAppendCstr(text.ptr(), kKeyUsageSns[i], -1);
    }
    return text.release();
}

}  // extern "C"
