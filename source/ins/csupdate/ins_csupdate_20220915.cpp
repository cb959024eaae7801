/* Migration of 2022-09-15 (to "ins" 1.0): identity and trust move out of every TLS stack into a
   hidden X.509 stack of their own, which the TLS stack then names; a DTLS-SRTP stack that generated
   its identity ad hoc gets the fallback mode that does so instead. Private keys move with the rest:
   the configuration is one document, written whole. */
#include "cs/object/cs_object_record.h"
#include "cs/update/cs_update_object.h"
#include "cs/update/cs_update_objects.h"
#include "ins/csupdate/ins_csupdate_private.h"
#include "ins/ins_module.h"
#include "ins/ins_private.h"
#include "ins/stack/ins_stack.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

/* The certificate flags as they stood before this migration. */
constexpr pb::NamedValue kCertificateFlags[] = {
    {"INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT", 1},
    {"INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT", 2},
    {"INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER", 4},
    {"INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS", 8},
    {"INS_STACK_CERTIFICATE_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS", 16},
    {"INS_STACK_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING", 32},
    {"INS_STACK_CERTIFICATE_FLAG_GENERATE_AD_HOC", 64},
};
constexpr PB_INT kGenerateAdHoc = 64;
static_assert(pb::named::flagTableOk(kCertificateFlags));

constexpr pb::NamedValue kOldSanTypes[] = {{"INS_TLS_SUBJECT_ALT_NAME_TYPE_DNS_NAME", 0},
                                           {"INS_TLS_SUBJECT_ALT_NAME_TYPE_IP_ADDRESS", 1}};
constexpr pb::NamedValue kNewSanTypes[] = {{"CRY_X509_SAN_TYPE_DNS_NAME", 0}, {"CRY_X509_SAN_TYPE_IP_ADDRESS", 1}};

pbFlagset *certificateFlags = nullptr;
pbEnum *oldSanTypes = nullptr;
pbEnum *newSanTypes = nullptr;

/* Identity and trust keys of the old configuration, which the X.509 stack takes over. */
constexpr const char *kMovedKeys[] = {"privateKey", "certificate", "extraCertificates", "certificateStore",
                                      "subjectAltNames"};
constexpr const char *kIdentityKeys[] = {"privateKey", "certificate", "extraCertificates"};

pbString *text(const char *cstr) { return pbStringCreateFromCstr(cstr, -1); }

/* The named bits of "certificateFlags" in the old set, -1 without the key. */
PB_INT oldCertificateFlags(pbStore *config)
{
    auto flags = pb::adopt(pbStoreValueCstr(config, "certificateFlags", -1));
    if (!flags) return -1;
    return pbFlagsetParse(certificateFlags, flags.get()) & pb::named::flagsOf(kCertificateFlags);
}

/* SAN entries whose "type" the old enumeration names take the new name of the same value. */
void renameSanTypes(pbStore **sans)
{
    for (PB_INT i = 0; i < pbStoreLength(*sans); i++) {
        auto san = pb::adopt(pbStoreStoreAt(*sans, i));
        if (!san) continue;
        auto type = pb::adopt(pbStoreValueCstr(san.get(), "type", -1));
        const PB_INT value = type ? pbEnumParse(oldSanTypes, type.get()) : -1;
        if (value < 0) continue;
        pbStoreSetValueCstr(san.ptr(), "type", -1, pb::adopt(pbEnumGenerate(newSanTypes, value)).get());
        pbStoreSetStoreAt(sans, i, san.get());
    }
}

/* The configuration of the X.509 stack that takes over identity and trust from config. */
pbStore *x509StackConfig(pbStore *config)
{
    auto identity = pb::adopt(pbStoreCreate());
    for (const char *key : kIdentityKeys)
        if (auto sub = pb::adopt(pbStoreStoreCstr(config, key, -1))) pbStoreSetStoreCstr(identity.ptr(), key, -1, sub.get());
    auto x509 = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(x509.ptr(), "identity", -1, identity.get());
    auto certificateStore = pb::adopt(pbStoreStoreCstr(config, "certificateStore", -1));
    auto trusted = certificateStore ? pb::adopt(pbStoreStoreCstr(certificateStore.get(), "trustedCertificates", -1))
                                    : pb::Ref<pbStore>();
    if (trusted) pbStoreSetStoreCstr(x509.ptr(), "trustedCertificates", -1, trusted.get());
    if (auto sans = pb::adopt(pbStoreStoreCstr(config, "subjectAltNames", -1))) {
        renameSanTypes(sans.ptr());
        pbStoreSetStoreCstr(x509.ptr(), "trustedSans", -1, sans.get());
    }
    const PB_INT flags = oldCertificateFlags(config);
    const bool adHoc = flags >= 0 && (flags & kGenerateAdHoc);
    if (adHoc && !pbStoreHasStoreCstr(config, "privateKey", -1) && !pbStoreHasStoreCstr(config, "certificate", -1))
        pbStoreSetValueCstr(x509.ptr(), "identityMode", -1,
                            pb::adopt(text("CRY_X509_STACK_IDENTITY_MODE_GENERATE")).get());
    return x509.release();
}

/* Writes a hidden X.509 stack under a new random name and points the TLS stack at it. */
void moveToX509Stack(csUpdate **update, struct csUpdateObject **tlsStack)
{
    auto config = pb::adopt(csUpdateObjectConfig(*tlsStack));
    auto x509 = pb::adopt(csUpdateObjectCreate(pb::adopt(text("CRY_X509_STACK")).get()));
    csUpdateObjectSetConfig(x509.ptr(), pb::adopt(x509StackConfig(config.get())).get());
    csUpdateObjectSetVisible(x509.ptr(), PB_FALSE);
    if (auto comment = pb::adopt(csUpdateObjectComment(*tlsStack))) csUpdateObjectSetComment(x509.ptr(), comment.get());
    auto name = pb::adopt(csObjectRecordNameRandom());
    csUpdateSetObject(update, name.get(), x509.get());
    pbStoreSetValueCstr(config.ptr(), "cryX509StackName", -1, name.get());
    for (const char *key : kMovedKeys) pbStoreDelCstr(config.ptr(), key, -1);
    csUpdateObjectSetConfig(tlsStack, config.get());
}

/* A DTLS-SRTP stack without an X.509 stack: the ad hoc flag becomes the fallback mode. */
void adHocToFallbackMode(struct csUpdateObject **tlsStack)
{
    auto config = pb::adopt(csUpdateObjectConfig(*tlsStack));
    if (pbStoreHasValueCstr(config.get(), "cryX509StackFallbackMode", -1)) return;
    const PB_INT flags = oldCertificateFlags(config.get());
    if (flags < 0 || !(flags & kGenerateAdHoc)) return;
    pbStoreSetValueCstr(config.ptr(), "certificateFlags", -1,
                        pb::adopt(pbFlagsetGenerate(certificateFlags, flags & ~kGenerateAdHoc)).get());
    pbStoreSetValueCstr(config.ptr(), "cryX509StackFallbackMode", -1,
                        pb::adopt(text("INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP")).get());
    csUpdateObjectSetConfig(tlsStack, config.get());
}

void rewrite20220915(csUpdate **update)
{
    auto objects = pb::adopt(csUpdateObjectsBySort(*update, insStackSort()));
    for (PB_INT i = 0; i < csUpdateObjectsLength(objects.get()); i++) {
        auto object = pb::adopt(csUpdateObjectsObjectAt(objects.get(), i));
        auto config = pb::adopt(csUpdateObjectConfig(object.get()));
        if (!pbStoreHasValueCstr(config.get(), "cryX509StackName", -1)) {
            auto dflt = pb::adopt(pbStoreValueCstr(config.get(), "defaults", -1));
            if (dflt && pbStringEqualsCstr(dflt.get(), "INS_STACK_DEFAULTS_DTLS_SRTP", -1))
                adHocToFallbackMode(object.ptr());
            else
                moveToX509Stack(update, object.ptr());
        }
        csUpdateSetObject(update, pb::adopt(csUpdateObjectsNameAt(objects.get(), i)).get(), object.get());
    }
}

ins::csupdate::Migration migration20220915 = {"2022-09-15", insModule, 0, "1.0", ins___Csupdate20220915Func,
                                              nullptr, nullptr};

}  // namespace

extern "C" {

void ins___Csupdate20220915Func(pbObj *, csUpdate **update)
{
    PB_ASSERT(update);
    PB_ASSERT(*update);
    ins::csupdate::run(update, migration20220915, rewrite20220915);
}

void ins___Csupdate20220915Startup(void)
{
    ins::csupdate::start(migration20220915);
    certificateFlags = pb::named::flagsetCreate(kCertificateFlags);
    oldSanTypes = pb::named::enumCreate(kOldSanTypes);
    newSanTypes = pb::named::enumCreate(kNewSanTypes);
}

void ins___Csupdate20220915Shutdown(void)
{
    ins::csupdate::stop(migration20220915);
    pb::replace(&certificateFlags, nullptr);
    pb::replace(&oldSanTypes, nullptr);
    pb::replace(&newSanTypes, nullptr);
}

}  // extern "C"
