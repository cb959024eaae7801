/* The extended key usage flag set and the purposes of a certificate's extendedKeyUsage extension. */
#include "cry/x509/cry_x509_extended_key_usage.h"
#include "cry/x509/cry_x509_extended_key_usage_private.h"

#include <openssl/objects.h>

#include "cry/cry_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

// Turns the purposes listed in a certificate extension into one flag word and supplies the names
// of those flags. kExtendedKeyUsages feeds the flag-set definition, while kPurposes pairs
// libcrypto's NIDs with the same ten flags for the conversion function. The tables are
// independent, so a new flag needs a row in both to be named and recognised.
constexpr pb::NamedValue kExtendedKeyUsages[] = {
    PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_SSL_SERVER), PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_SSL_CLIENT),
    PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_SMIME),      PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_CODE_SIGN),
    PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_OCSP_SIGN),  PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_TIMESTAMP),
    PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_DVCS),       PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_ANYEKU),
    PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_MS_SGC),     PB_NAMED(CRY_X509_EXTENDED_KEY_USAGE_NS_SGC),
};
PB_FLAGSET_DEFINE(cryX509ExtendedKeyUsage, cry___X509ExtendedKeyUsage, kExtendedKeyUsages, nullptr);

namespace {

struct Purpose {
    int nid;
    cryX509ExtendedKeyUsage flag;
};

// By NID, one flag each: libcrypto's own EKU word merges both server-gated purposes into one bit.
constexpr Purpose kPurposes[] = {
    {NID_server_auth, CRY_X509_EXTENDED_KEY_USAGE_SSL_SERVER},
    {NID_client_auth, CRY_X509_EXTENDED_KEY_USAGE_SSL_CLIENT},
    {NID_email_protect, CRY_X509_EXTENDED_KEY_USAGE_SMIME},
    {NID_code_sign, CRY_X509_EXTENDED_KEY_USAGE_CODE_SIGN},
    {NID_OCSP_sign, CRY_X509_EXTENDED_KEY_USAGE_OCSP_SIGN},
    {NID_time_stamp, CRY_X509_EXTENDED_KEY_USAGE_TIMESTAMP},
    {NID_dvcs, CRY_X509_EXTENDED_KEY_USAGE_DVCS},
    {NID_anyExtendedKeyUsage, CRY_X509_EXTENDED_KEY_USAGE_ANYEKU},
    {NID_ms_sgc, CRY_X509_EXTENDED_KEY_USAGE_MS_SGC},
    {NID_ns_sgc, CRY_X509_EXTENDED_KEY_USAGE_NS_SGC},
};

}  // namespace

extern "C" cryX509ExtendedKeyUsage cry___X509ExtendedKeyUsageFromOpensslExtendedKeyUsage(const EXTENDED_KEY_USAGE *eku)
{
    PB_ASSERT(eku);
    // An empty list and a list of unknown purposes both give 0. An absent extension has to be
    // handled by the caller, since eku must not be null.
    cryX509ExtendedKeyUsage flags = 0;
    const int n = sk_ASN1_OBJECT_num(eku);
    for (int i = 0; i < n; i++) {
        // An object libcrypto does not know gets NID_undef, which matches no row. Server and
        // client authentication together give 1 | 2 = 3, and a repeated purpose sets the same bit
        // again.
        const int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i));
        for (const Purpose &p : kPurposes)
            if (p.nid == nid) flags |= p.flag;
    }
    return flags;
}
