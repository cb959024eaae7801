/* The Netscape certificate type flag set and its bits in a certificate's nsCertType extension. */
#include "cry/x509/cry_x509_netscape_cert_type.h"
#include "cry/x509/cry_x509_netscape_cert_type_private.h"

#include "cry/cry_private.h"
#include "cry/x509/cry_x509_bit_flags_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

// Names the Netscape certificate type flags and reads them from the bits of the certificate
// extension. The conversion goes one way, from libcrypto to a flag word, through a table of flag
// and bit pairs.
constexpr pb::NamedValue kNetscapeCertTypes[] = {
    PB_NAMED(CRY_X509_NETSCAPE_CERT_TYPE_SSL_CLIENT), PB_NAMED(CRY_X509_NETSCAPE_CERT_TYPE_SSL_SERVER),
    PB_NAMED(CRY_X509_NETSCAPE_CERT_TYPE_SMIME),      PB_NAMED(CRY_X509_NETSCAPE_CERT_TYPE_OBJSIGN),
    PB_NAMED(CRY_X509_NETSCAPE_CERT_TYPE_SSL_CA),     PB_NAMED(CRY_X509_NETSCAPE_CERT_TYPE_SMIME_CA),
    PB_NAMED(CRY_X509_NETSCAPE_CERT_TYPE_OBJSIGN_CA),
};
PB_FLAGSET_DEFINE(cryX509NetscapeCertType, cry___X509NetscapeCertType, kNetscapeCertTypes, nullptr);

namespace {

// Bit 4 is reserved: the CA types sit at 5 to 7.
constexpr cry::x509::BitFlag kNetscapeCertTypeBits[] = {
    {CRY_X509_NETSCAPE_CERT_TYPE_SSL_CLIENT, 0}, {CRY_X509_NETSCAPE_CERT_TYPE_SSL_SERVER, 1},
    {CRY_X509_NETSCAPE_CERT_TYPE_SMIME, 2},      {CRY_X509_NETSCAPE_CERT_TYPE_OBJSIGN, 3},
    {CRY_X509_NETSCAPE_CERT_TYPE_SSL_CA, 5},     {CRY_X509_NETSCAPE_CERT_TYPE_SMIME_CA, 6},
    {CRY_X509_NETSCAPE_CERT_TYPE_OBJSIGN_CA, 7},
};

}  // namespace

// The table is needed because flags and bits part ways after bit 3. With bits 0 and 5 set the
// result is 1 + 16 = 17; shifting 1 by 5 would give 32, which is SMIME_CA.
extern "C" cryX509NetscapeCertType cry___X509NetscapeCertTypeFromOpensslNetscapeCertType(const ASN1_BIT_STRING *bitString)
{
    PB_ASSERT(bitString);
    return cry::x509::flagsOfBits(bitString, kNetscapeCertTypeBits);
}
