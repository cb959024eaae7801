/* Key information: three optional integers, and how they are read from a libcrypto key. */
#include "cry/pkey/cry_pkey_info.h"
#include "cry/pkey/cry_pkey_info_private.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "cry/pkey/cry_pkey_ec_named_curve_private.h"
#include "cry/pkey/cry_pkey_type_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds three independent integers that describe a key, with -1 in a member standing for absent. A
// value is filled either member by member, where the setters and deleters share one helper that
// first gives the caller an object of its own, or in one step from a libcrypto key. That second
// route asks libcrypto for an identifier, a size and a group name, and leaves -1 where an answer
// is missing or has no match. The getters return the raw member, so the caller meets -1 unless it
// asks the matching Has function first.
struct cryPkeyInfo {
    pbObj obj;
    PB_INT type;
    PB_INT bits;
    PB_INT ecNamedCurve;
};

// No compare: two values are equal only when they are one object.
PB_TYPE_DEFINE(cry, CRY_PKEY_INFO, cryPkeyInfo, cryPkeyInfo, nullptr, nullptr, nullptr);

namespace {

/* Sets one member of a private copy of *info. */
void set(cryPkeyInfo **info, PB_INT cryPkeyInfo::*member, PB_INT value)
{
    PB_ASSERT(info);
    PB_ASSERT(*info);
    // May put a new object in *info, so the write must go through the returned pointer; other
    // holders of the old object keep their value.
    cryPkeyInfo *own = pb::makePrivate(info, cryPkeyInfoCreateFrom);
    own->*member = value;
}

/* The algorithm identifier of the key's SubjectPublicKeyInfo. libcrypto gives a key over the SM2
   curve no identifier of its own, although it is an id-ecPublicKey key like any other EC key. */
int encodedAlgorithmNid(EVP_PKEY *pkey)
{
    X509_PUBKEY *pub = nullptr;
    int nid = NID_undef;
    ASN1_OBJECT *algorithm = nullptr;
    if (X509_PUBKEY_set(&pub, pkey) && X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, pub))
        nid = OBJ_obj2nid(algorithm);
    // The identifier belongs to pub, so it is turned into a number before this free. When either
    // call above fails, nid stays NID_undef.
    X509_PUBKEY_free(pub);
    return nid;
}

}  // namespace

extern "C" {

cryPkeyInfo *cryPkeyInfoCreate(void)
{
    cryPkeyInfo *info = cryPkeyInfoCreateObj();
    info->type = -1;
    info->bits = -1;
    info->ecNamedCurve = -1;
    return info;
}

// The copy step behind every setter and deleter: a new member must be copied here too, or a write
// to a shared value loses it.
cryPkeyInfo *cryPkeyInfoCreateFrom(cryPkeyInfo *source)
{
    PB_ASSERT(source);
    cryPkeyInfo *info = cryPkeyInfoCreateObj();
    info->type = source->type;
    info->bits = source->bits;
    info->ecNamedCurve = source->ecNamedCurve;
    return info;
}

cryPkeyType cryPkeyInfoType(cryPkeyInfo *info)
{
    PB_ASSERT(info);
    return info->type;
}

PB_BOOL cryPkeyInfoHasType(cryPkeyInfo *info) { return cryPkeyInfoType(info) != -1; }

void cryPkeyInfoSetType(cryPkeyInfo **info, cryPkeyType type)
{
    PB_ASSERT(CRY_PKEY_TYPE_OK( type ));
    set(info, &cryPkeyInfo::type, type);
}

void cryPkeyInfoDelType(cryPkeyInfo **info) { set(info, &cryPkeyInfo::type, -1); }

PB_INT cryPkeyInfoBits(cryPkeyInfo *info)
{
    PB_ASSERT(info);
    return info->bits;
}

PB_BOOL cryPkeyInfoHasBits(cryPkeyInfo *info) { return cryPkeyInfoBits(info) != -1; }

void cryPkeyInfoSetBits(cryPkeyInfo **info, PB_INT bits)
{
    // Zero is a present size, so HasBits is true after setting 0; only cryPkeyInfoDelBits brings
    // back -1.
    PB_ASSERT(bits >= 0);
    set(info, &cryPkeyInfo::bits, bits);
}

void cryPkeyInfoDelBits(cryPkeyInfo **info) { set(info, &cryPkeyInfo::bits, -1); }

cryPkeyEcNamedCurve cryPkeyInfoEcNamedCurve(cryPkeyInfo *info)
{
    PB_ASSERT(info);
    return info->ecNamedCurve;
}

PB_BOOL cryPkeyInfoHasEcNamedCurve(cryPkeyInfo *info) { return cryPkeyInfoEcNamedCurve(info) != -1; }

void cryPkeyInfoSetEcNamedCurve(cryPkeyInfo **info, cryPkeyEcNamedCurve curve)
{
    PB_ASSERT(CRY_PKEY_EC_NAMED_CURVE_OK( curve ));
    set(info, &cryPkeyInfo::ecNamedCurve, curve);
}

void cryPkeyInfoDelEcNamedCurve(cryPkeyInfo **info) { set(info, &cryPkeyInfo::ecNamedCurve, -1); }

cryPkeyInfo *cry___PkeyInfoCreateFromOpensslEvpPkey(EVP_PKEY *pkey)
{
    PB_ASSERT(pkey);
    cryPkeyInfo *info = cryPkeyInfoCreate();
    int nid = EVP_PKEY_get_base_id(pkey);
    // An SM2 key comes through here: its encoded identifier is id-ecPublicKey, which maps to
    // CRY_PKEY_TYPE_EC.
    if (nid == NID_undef) nid = encodedAlgorithmNid(pkey);
    info->type = cry___PkeyTypeFromOpensslNid(nid);
    const int bits = EVP_PKEY_get_bits(pkey);
    // A size of 0 or less means libcrypto knows none, so the member stays absent.
    if (bits > 0) info->bits = bits;
    char group[64];
    // An RSA key has no group name, so the call fails and the curve stays -1. The size passed is
    // 63, which keeps the last byte for the terminator.
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group - 1, nullptr)) {
        group[sizeof group - 1] = '\0';
        info->ecNamedCurve = cry::ecNamedCurveFromOpensslSn(group);
    }
    return info;
}

}  // extern "C"
