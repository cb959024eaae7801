/* Any bytes as a certificate's pieces, picked by the first byte: a DER name (its text passes the
   name check), a UTCTime or GeneralizedTime (a time only of fields in range, a day its month
   has), an ASN.1 string of a type the second byte names, a DER INTEGER, or DER GENERAL_NAMES (each
   SAN matches itself, with wildcards or without, and the set's store restores to an equal set). */
#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "bn/bn_int.h"
#include "cry/x509/cry_x509_decode_private.h"
#include "cry/x509/cry_x509_sans_private.h"
#include "cry/x509/cry_x509_validate.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_decode_fuzz {

namespace {

void name(const unsigned char *p, long length)
{
    X509_NAME *name = d2i_X509_NAME(nullptr, &p, length);
    if (!name) return;
    if (auto text = pb::adopt(cry___X509TryDecodeX509Name(name))) PBFUZZ_CHECK(cryX509ValidateX509Name(text.get()));
    X509_NAME_free(name);
}

void asn1String(int type, const unsigned char *p, long length)
{
    ASN1_STRING *s = ASN1_STRING_type_new(type);
    PBFUZZ_CHECK(s && ASN1_STRING_set(s, p, (int)length) == 1);
    if (auto tm = pb::adopt(cry___X509TryDecodeAsn1Time(s))) {
        PBFUZZ_CHECK(type == V_ASN1_UTCTIME || type == V_ASN1_GENERALIZEDTIME);
        PBFUZZ_CHECK(pbTimeMonth(tm.get()) >= 1 && pbTimeMonth(tm.get()) <= 12);
        PBFUZZ_CHECK(pbTimeDay(tm.get()) >= 1 && pbTimeHour(tm.get()) <= 23 && pbTimeSecond(tm.get()) <= 61);
        // A day its month has: the time's own text reads back.
        if (pbTimeSecond(tm.get()) < 60) {
            auto again = pb::adopt(pbTimeTryCreateFromString(pb::adopt(pbTimeToString(tm.get())).get()));
            PBFUZZ_CHECK(again && pbTimeEquals(again.get(), tm.get()));
        }
    }
    pb::adopt(cry___X509TryDecodeAsn1String(s));
    ASN1_STRING_free(s);
}

void integer(const unsigned char *p, long length)
{
    ASN1_INTEGER *i = d2i_ASN1_INTEGER(nullptr, &p, length);
    if (!i) return;
    PBFUZZ_CHECK(pb::adopt(cry___X509TryDecodeAsn1Integer(i)));
    ASN1_INTEGER_free(i);
}

void generalNames(const unsigned char *p, long length)
{
    GENERAL_NAMES *gens = d2i_GENERAL_NAMES(nullptr, &p, length);
    if (!gens) return;
    auto sans = pb::adopt(cry___X509SansCreateFromOpensslSubjectAltNames(gens));
    GENERAL_NAMES_free(gens);
    for (PB_INT i = 0; i < cryX509SansLength(sans.get()); i++) {
        auto san = pb::adopt(cryX509SansAt(sans.get(), i));
        PBFUZZ_CHECK(cryX509SanEqualsWildcard(san.get(), san.get(), PB_TRUE));
        PBFUZZ_CHECK(cryX509SanEqualsWildcard(san.get(), san.get(), PB_FALSE));
    }
    PBFUZZ_CHECK(cryX509SansHasMatch(sans.get(), sans.get(), PB_TRUE) == (cryX509SansLength(sans.get()) > 0));
    auto again = pb::adopt(cryX509SansRestore(pb::adopt(cryX509SansStore(sans.get())).get()));
    PBFUZZ_CHECK(cryX509SansEquals(again.get(), sans.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    if (size < 2) return 0;
    const unsigned char *p = data + 2;
    const long length = (long)size - 2;
    switch (data[0] % 4) {
    case 0: name(p, length); break;
    case 1: asn1String(data[1] % 2 ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME, p, length); break;
    case 2: asn1String(data[1] & 0x1F, p, length); integer(p, length); break;
    default: generalNames(p, length); break;
    }
    return 0;
}

}  // namespace cry_x509_decode_fuzz
