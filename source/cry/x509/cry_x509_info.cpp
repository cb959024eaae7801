/* Certificate information: the value, its store form and its reading from libcrypto. */
#include "cry/x509/cry_x509_info.h"
#include "cry/x509/cry_x509_info_private.h"

#include <openssl/x509v3.h>

#include <memory>

#include "cry/x509/cry_x509_basic_constraints_private.h"
#include "cry/x509/cry_x509_decode_private.h"
#include "cry/x509/cry_x509_extended_key_usage_private.h"
#include "cry/x509/cry_x509_key_usage_private.h"
#include "cry/x509/cry_x509_netscape_cert_type_private.h"
#include "cry/x509/cry_x509_sans_private.h"
#include "cry/x509/cry_x509_validate.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Holds the fields of a certificate as separate optional values and moves them between three
// forms: the object, a pbStore and a libcrypto X509. Seven fields are counted references where
// null means absent; three are flag words with their own presence mark. The public accessors are
// thin instances of a few templates, and the writing ones go through editable, so a shared value
// is copied before it changes. Restore and the reader from X509 instead fill a newly created
// object directly, and let a field they cannot read stay absent.
struct FlagField {
    PB_BOOL present;
    PB_INT word;
};

}  // namespace

// A new reference field has to be added in infoFree, cryX509InfoCreateFrom, Store and Restore as
// well as here. Leaving it out of the copy loses the value on the first write to a shared object;
// leaving it out of infoFree leaks it.
struct cryX509Info {
    pbObj obj;
    pbString *subject;
    pbString *issuer;
    bnInt *serialNumber;
    pbTime *validFrom;
    pbTime *validUntil;
    cryX509BasicConstraints *basicConstraints;
    cryX509Sans *sans;
    // The flag fields need the mark because a word of 0 is a legal value: a certificate can carry
    // the extension with no known bit set, which differs from not carrying it.
    FlagField keyUsage;
    FlagField extendedKeyUsage;
    FlagField netscapeCertType;
};

namespace {

// Gives back the one reference that each non-null pointer field owns. The flag fields are plain
// values and need nothing.
void infoFree(pbObj *obj)
{
    cryX509Info *info = cryX509InfoFrom(obj);
    if (info->subject) pbStringRelease(info->subject);
    if (info->issuer) pbStringRelease(info->issuer);
    if (info->serialNumber) bnIntRelease(info->serialNumber);
    if (info->validFrom) pbTimeRelease(info->validFrom);
    if (info->validUntil) pbTimeRelease(info->validUntil);
    if (info->basicConstraints) cryX509BasicConstraintsRelease(info->basicConstraints);
    if (info->sans) cryX509SansRelease(info->sans);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_INFO, cryX509Info, cryX509Info, infoFree, nullptr, nullptr);

namespace {

// Gives every setter and deleter an object that it may write to. The call can put a different
// object in *info, so a cryX509Info pointer read from *info beforehand must not be used for the
// write.
cryX509Info *editable(cryX509Info **info)
{
    PB_ASSERT(info);
    PB_ASSERT(*info);
    return pb::makePrivate(info, cryX509InfoCreateFrom);
}

// The four operations of a field, one template each, shared by the seven object fields (and
// below by the three flag fields).
template <typename T, T *cryX509Info::*Field>
T *fieldGet(cryX509Info *info)
{
    PB_ASSERT(info);
    // The caller gets a reference of its own, independent of info: it must release it, and a later
    // set or delete on info does not take it away.
    return pb::retain(info->*Field).release();
}

template <typename T, T *cryX509Info::*Field>
PB_BOOL fieldHas(cryX509Info *info)
{
    PB_ASSERT(info);
    return info->*Field != nullptr;
}

template <typename T, T *cryX509Info::*Field>
void fieldSet(cryX509Info **info, T *value)
{
    PB_ASSERT(value);
    // The new reference is taken while the arguments are evaluated, before replace touches the
    // field. Setting a field to the object it already holds therefore works.
    pb::replace(&(editable(info)->*Field), pb::retain(value).release());
}

// Deleting needs no earlier check by the caller: an absent field is left as it is.
template <typename T, T *cryX509Info::*Field>
void fieldDel(cryX509Info **info)
{
    PB_ASSERT(info);
    PB_ASSERT(*info);
    // The test reads the possibly shared object first, so deleting an absent field makes no
    // private copy and leaves *info unchanged.
    if ((*info)->*Field) pb::replace(&(editable(info)->*Field), nullptr);
}

template <FlagField cryX509Info::*Field>
PB_INT flagsGet(cryX509Info *info)
{
    PB_ASSERT(info);
    // Returns 0 both for an absent field and for a present one with no flags; only flagsHas tells
    // the two apart.
    return (info->*Field).word;
}

template <FlagField cryX509Info::*Field>
PB_BOOL flagsHas(cryX509Info *info)
{
    PB_ASSERT(info);
    return (info->*Field).present;
}

// Normalize is a template argument, so each flag field is tied at compile time to the function of
// its own flag set.
template <FlagField cryX509Info::*Field, PB_INT (*Normalize)(PB_INT)>
void flagsSet(cryX509Info **info, PB_INT flags)
{
    // Word and mark are written together. If Normalize gives 0, the field becomes {PB_TRUE, 0}:
    // present and empty, not deleted.
    editable(info)->*Field = FlagField{PB_TRUE, Normalize(flags)};
}

template <FlagField cryX509Info::*Field>
void flagsDel(cryX509Info **info)
{
    PB_ASSERT(info);
    PB_ASSERT(*info);
    // FlagField{} clears the mark and the word together, which keeps the rule that an absent field
    // reads as 0. As in fieldDel, nothing is copied when the field is already absent.
    if (((*info)->*Field).present) editable(info)->*Field = FlagField{};
}

// Precondition of the two name setters, run before they touch the object. The null test comes
// first so that the validator gets a real string. Restore does not use it, since there a bad name
// is input to drop and not a caller's error.
void checkName(pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(cryX509ValidateX509Name( name ));
}

// One row describes a flag field for both directions of the store form: its member name, where it
// lives in cryX509Info and its text conversions. Store and Restore loop over the same rows, so the
// two cannot disagree on a key.
struct FlagMember {
    const char *key;
    FlagField cryX509Info::*field;
    PB_INT (*fromString)(pbString *);
    pbString *(*toString)(PB_INT);
};

constexpr FlagMember kFlagMembers[] = {
    {"keyUsage", &cryX509Info::keyUsage, cryX509KeyUsageFromString, cryX509KeyUsageToString},
    {"extendedKeyUsage", &cryX509Info::extendedKeyUsage, cryX509ExtendedKeyUsageFromString,
     cryX509ExtendedKeyUsageToString},
    {"netscapeCertType", &cryX509Info::netscapeCertType, cryX509NetscapeCertTypeFromString,
     cryX509NetscapeCertTypeToString},
};

// Takes over the caller's reference to a newly made string and releases it on return. Pass only a
// string made for this call, never a field of info, whose reference belongs to the object.
void storeText(pbStore **store, const char *key, pbString *adopted)
{
    auto text = pb::adopt(adopted);
    pbStoreSetValueCstr(store, key, -1, text.get());
}

pb::Ref<pbString> restoredName(pbStore *store, const char *key)
{
    auto name = pb::adopt(pbStoreValueCstr(store, key, -1));
    // A name that is missing and one that fails validation end alike as null. A restored object
    // thus keeps the same rule for names as one built with the setters.
    return name && cryX509ValidateX509Name(name.get()) ? name : nullptr;
}

pb::Ref<pbTime> restoredTime(pbStore *store, const char *key)
{
    auto text = pb::adopt(pbStoreValueCstr(store, key, -1));
    // The conversion gets only a non-null text, and a null result passes through adopt as an
    // absent time.
    return pb::adopt(text ? pbTimeTryCreateFromString(text.get()) : nullptr);
}

// A decoded extension, freed with its own function.
template <typename T, void (*Free)(T *)>
struct ExtensionFree {
    void operator()(T *value) const { Free(value); }
};

// Null when the extension is absent, present more than once or does not decode.
template <typename T, void (*Free)(T *)>
std::unique_ptr<T, ExtensionFree<T, Free>> extension(const X509 *x509, int nid)
{
    // The decoded extension is a new object owned by the caller, unlike the names, times and
    // serial number read from the certificate. Free must therefore match T; libcrypto picks the
    // decoder from nid alone, and the cast does not check it.
    return std::unique_ptr<T, ExtensionFree<T, Free>>((T *)X509_get_ext_d2i(x509, nid, nullptr, nullptr));
}

}  // namespace

extern "C" {

cryX509Info *cryX509InfoCreate(void) { return cryX509InfoCreateObj(); }

// The copy shares the field objects with the source and takes one reference to each, so both
// objects can be freed in either order. This is also the copy step that editable hands to
// makePrivate.
cryX509Info *cryX509InfoCreateFrom(cryX509Info *source)
{
    PB_ASSERT(source);
    cryX509Info *info = cryX509InfoCreateObj();
    info->subject = pb::retain(source->subject).release();
    info->issuer = pb::retain(source->issuer).release();
    info->serialNumber = pb::retain(source->serialNumber).release();
    info->validFrom = pb::retain(source->validFrom).release();
    info->validUntil = pb::retain(source->validUntil).release();
    info->basicConstraints = pb::retain(source->basicConstraints).release();
    info->sans = pb::retain(source->sans).release();
    info->keyUsage = source->keyUsage;
    info->extendedKeyUsage = source->extendedKeyUsage;
    info->netscapeCertType = source->netscapeCertType;
    return info;
}

pbString *cryX509InfoSubject(cryX509Info *info) { return fieldGet<pbString, &cryX509Info::subject>(info); }
PB_BOOL cryX509InfoHasSubject(cryX509Info *info) { return fieldHas<pbString, &cryX509Info::subject>(info); }
void cryX509InfoSetSubject(cryX509Info **info, pbString *subject)
{
    // The check runs before fieldSet, so a rejected subject never reaches the object.
    checkName(subject);
    fieldSet<pbString, &cryX509Info::subject>(info, subject);
}
void cryX509InfoDelSubject(cryX509Info **info) { fieldDel<pbString, &cryX509Info::subject>(info); }

pbString *cryX509InfoIssuer(cryX509Info *info) { return fieldGet<pbString, &cryX509Info::issuer>(info); }
PB_BOOL cryX509InfoHasIssuer(cryX509Info *info) { return fieldHas<pbString, &cryX509Info::issuer>(info); }
void cryX509InfoSetIssuer(cryX509Info **info, pbString *issuer)
{
    checkName(issuer);
    fieldSet<pbString, &cryX509Info::issuer>(info, issuer);
}
void cryX509InfoDelIssuer(cryX509Info **info) { fieldDel<pbString, &cryX509Info::issuer>(info); }

bnInt *cryX509InfoSerialNumber(cryX509Info *info) { return fieldGet<bnInt, &cryX509Info::serialNumber>(info); }
PB_BOOL cryX509InfoHasSerialNumber(cryX509Info *info) { return fieldHas<bnInt, &cryX509Info::serialNumber>(info); }
void cryX509InfoSetSerialNumber(cryX509Info **info, bnInt *serialNumber)
{
    fieldSet<bnInt, &cryX509Info::serialNumber>(info, serialNumber);
}
void cryX509InfoDelSerialNumber(cryX509Info **info) { fieldDel<bnInt, &cryX509Info::serialNumber>(info); }

pbTime *cryX509InfoValidFrom(cryX509Info *info) { return fieldGet<pbTime, &cryX509Info::validFrom>(info); }
PB_BOOL cryX509InfoHasValidFrom(cryX509Info *info) { return fieldHas<pbTime, &cryX509Info::validFrom>(info); }
void cryX509InfoSetValidFrom(cryX509Info **info, pbTime *validFrom)
{
    fieldSet<pbTime, &cryX509Info::validFrom>(info, validFrom);
}
void cryX509InfoDelValidFrom(cryX509Info **info) { fieldDel<pbTime, &cryX509Info::validFrom>(info); }

pbTime *cryX509InfoValidUntil(cryX509Info *info) { return fieldGet<pbTime, &cryX509Info::validUntil>(info); }
PB_BOOL cryX509InfoHasValidUntil(cryX509Info *info) { return fieldHas<pbTime, &cryX509Info::validUntil>(info); }
void cryX509InfoSetValidUntil(cryX509Info **info, pbTime *validUntil)
{
    fieldSet<pbTime, &cryX509Info::validUntil>(info, validUntil);
}
void cryX509InfoDelValidUntil(cryX509Info **info) { fieldDel<pbTime, &cryX509Info::validUntil>(info); }

cryX509BasicConstraints *cryX509InfoBasicConstraints(cryX509Info *info)
{
    return fieldGet<cryX509BasicConstraints, &cryX509Info::basicConstraints>(info);
}
PB_BOOL cryX509InfoHasBasicConstraints(cryX509Info *info)
{
    return fieldHas<cryX509BasicConstraints, &cryX509Info::basicConstraints>(info);
}
void cryX509InfoSetBasicConstraints(cryX509Info **info, cryX509BasicConstraints *basicConstraints)
{
    fieldSet<cryX509BasicConstraints, &cryX509Info::basicConstraints>(info, basicConstraints);
}
void cryX509InfoDelBasicConstraints(cryX509Info **info)
{
    fieldDel<cryX509BasicConstraints, &cryX509Info::basicConstraints>(info);
}

cryX509KeyUsage cryX509InfoKeyUsage(cryX509Info *info) { return flagsGet<&cryX509Info::keyUsage>(info); }
PB_BOOL cryX509InfoHasKeyUsage(cryX509Info *info) { return flagsHas<&cryX509Info::keyUsage>(info); }
void cryX509InfoSetKeyUsage(cryX509Info **info, cryX509KeyUsage keyUsage)
{
    flagsSet<&cryX509Info::keyUsage, cryX509KeyUsageNormalize>(info, keyUsage);
}
void cryX509InfoDelKeyUsage(cryX509Info **info) { flagsDel<&cryX509Info::keyUsage>(info); }

cryX509ExtendedKeyUsage cryX509InfoExtendedKeyUsage(cryX509Info *info)
{
    return flagsGet<&cryX509Info::extendedKeyUsage>(info);
}
PB_BOOL cryX509InfoHasExtendedKeyUsage(cryX509Info *info) { return flagsHas<&cryX509Info::extendedKeyUsage>(info); }
void cryX509InfoSetExtendedKeyUsage(cryX509Info **info, cryX509ExtendedKeyUsage extendedKeyUsage)
{
    flagsSet<&cryX509Info::extendedKeyUsage, cryX509ExtendedKeyUsageNormalize>(info, extendedKeyUsage);
}
void cryX509InfoDelExtendedKeyUsage(cryX509Info **info) { flagsDel<&cryX509Info::extendedKeyUsage>(info); }

cryX509NetscapeCertType cryX509InfoNetscapeCertType(cryX509Info *info)
{
    return flagsGet<&cryX509Info::netscapeCertType>(info);
}
PB_BOOL cryX509InfoHasNetscapeCertType(cryX509Info *info) { return flagsHas<&cryX509Info::netscapeCertType>(info); }
void cryX509InfoSetNetscapeCertType(cryX509Info **info, cryX509NetscapeCertType netscapeCertType)
{
    flagsSet<&cryX509Info::netscapeCertType, cryX509NetscapeCertTypeNormalize>(info, netscapeCertType);
}
void cryX509InfoDelNetscapeCertType(cryX509Info **info) { flagsDel<&cryX509Info::netscapeCertType>(info); }

cryX509Sans *cryX509InfoSans(cryX509Info *info) { return fieldGet<cryX509Sans, &cryX509Info::sans>(info); }
PB_BOOL cryX509InfoHasSans(cryX509Info *info) { return fieldHas<cryX509Sans, &cryX509Info::sans>(info); }
void cryX509InfoSetSans(cryX509Info **info, cryX509Sans *sans)
{
    fieldSet<cryX509Sans, &cryX509Info::sans>(info, sans);
}
void cryX509InfoDelSans(cryX509Info **info) { fieldDel<cryX509Sans, &cryX509Info::sans>(info); }

// Absent fields write no member, which is how Restore can tell them from present ones. The result
// belongs to the caller.
pbStore *cryX509InfoStore(cryX509Info *info)
{
    PB_ASSERT(info);
    auto store = pb::adopt(pbStoreCreate());
    if (info->subject) pbStoreSetValueCstr(store.ptr(), "subject", -1, info->subject);
    if (info->issuer) pbStoreSetValueCstr(store.ptr(), "issuer", -1, info->issuer);
    // Decimal text carries a serial number of any size; X.509 serials can have 20 octets, more
    // than a 64-bit integer holds.
    if (info->serialNumber) storeText(store.ptr(), "serialNumber", bnIntConvertToDecimalString(info->serialNumber));
    if (info->validFrom) storeText(store.ptr(), "validFrom", pbTimeToString(info->validFrom));
    if (info->validUntil) storeText(store.ptr(), "validUntil", pbTimeToString(info->validUntil));
    if (info->basicConstraints) {
        auto sub = pb::adopt(cryX509BasicConstraintsStore(info->basicConstraints));
        pbStoreSetStoreCstr(store.ptr(), "basicConstraints", -1, sub.get());
    }
    // The test is on the mark and not on the word, so a present field with word 0 still gets its
    // member. For the first row, info->*m.field is info->keyUsage.
    for (const FlagMember &m : kFlagMembers)
        if ((info->*m.field).present) storeText(store.ptr(), m.key, m.toString((info->*m.field).word));
    if (info->sans) {
        auto sub = pb::adopt(cryX509SansStore(info->sans));
        pbStoreSetStoreCstr(store.ptr(), "sans", -1, sub.get());
    }
    return store.release();
}

// Writes the fields directly, without setters: the object is new and unshared, and its pointers
// are null, so no old reference is overwritten. Each release hands the reference to the object,
// which infoFree later gives back.
cryX509Info *cryX509InfoRestore(pbStore *store)
{
    PB_ASSERT(store);
    cryX509Info *info = cryX509InfoCreate();
    info->subject = restoredName(store, "subject").release();
    info->issuer = restoredName(store, "issuer").release();
    if (auto text = pb::adopt(pbStoreValueCstr(store, "serialNumber", -1)))
        info->serialNumber = bnIntTryCreateFromDecimalString(text.get());
    info->validFrom = restoredTime(store, "validFrom").release();
    info->validUntil = restoredTime(store, "validUntil").release();
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "basicConstraints", -1)))
        info->basicConstraints = cryX509BasicConstraintsRestore(sub.get());
    // The mark follows from the member being there, whatever word its text yields. A flag field
    // stored as present with word 0 thus comes back as present.
    for (const FlagMember &m : kFlagMembers)
        if (auto text = pb::adopt(pbStoreValueCstr(store, m.key, -1)))
            info->*m.field = FlagField{PB_TRUE, m.fromString(text.get())};
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "sans", -1))) info->sans = cryX509SansRestore(sub.get());
    return info;
}

// Names, serial number and times are read from pointers into the certificate, so they are not
// freed here. The extensions are decoded into temporary objects, each freed at the end of its if
// statement, after its values have been converted.
cryX509Info *cry___X509InfoCreateFromOpensslX509(X509 *x509)
{
    PB_ASSERT(x509);
    cryX509Info *info = cryX509InfoCreate();
    info->subject = cry___X509TryDecodeX509Name(X509_get_subject_name(x509));
    info->issuer = cry___X509TryDecodeX509Name(X509_get_issuer_name(x509));
    info->serialNumber = cry___X509TryDecodeAsn1Integer(X509_get0_serialNumber(x509));
    info->validFrom = cry___X509TryDecodeAsn1Time(X509_get0_notBefore(x509));
    info->validUntil = cry___X509TryDecodeAsn1Time(X509_get0_notAfter(x509));
    if (auto bc = extension<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>(x509, NID_basic_constraints))
        info->basicConstraints = cry___X509BasicConstraintsCreateFromOpensslBasicConstraints(bc.get());
    // Key usage and Netscape type share the C type ASN1_BIT_STRING, so only the NID and the
    // conversion function keep them apart. Both must be changed together.
    if (auto ku = extension<ASN1_BIT_STRING, ASN1_BIT_STRING_free>(x509, NID_key_usage))
        info->keyUsage = FlagField{PB_TRUE, cry___X509KeyUsageFromOpensslKeyUsage(ku.get())};
    // Extended key usage is a list of object identifiers and not a bit string, hence its own type
    // and conversion.
    if (auto eku = extension<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>(x509, NID_ext_key_usage))
        info->extendedKeyUsage = FlagField{PB_TRUE, cry___X509ExtendedKeyUsageFromOpensslExtendedKeyUsage(eku.get())};
    if (auto ns = extension<ASN1_BIT_STRING, ASN1_BIT_STRING_free>(x509, NID_netscape_cert_type))
        info->netscapeCertType = FlagField{PB_TRUE, cry___X509NetscapeCertTypeFromOpensslNetscapeCertType(ns.get())};
    if (auto gens = extension<GENERAL_NAMES, GENERAL_NAMES_free>(x509, NID_subject_alt_name))
        info->sans = cry___X509SansCreateFromOpensslSubjectAltNames(gens.get());
    return info;
}

}  // extern "C"
