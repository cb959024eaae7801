/* DTLS-SRTP options: the profile word, its store form and the SSL configuration. */
#include "ins/dtls/ins_dtls_srtp_options.h"
#include "ins/dtls/ins_dtls_srtp_options_private.h"

#include <string>

#include "pb/base/pb_options_table.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace opt = pb::options;

namespace {

// Keeps the SRTP profile bits in a table-driven options object and turns them into the list
// OpenSSL expects. The settings table drives defaults, storing and restoring, while the slots hold
// the values in the same order. Setters go through srtpOptionsEditable, so an object shared with
// others is not changed under them. A DTLS session stores the options in its trace and applies
// them to its listening SSL object.
constexpr opt::Setting kSrtpSettings[] = {
    opt::flags("profiles", 0, insDtlsSrtpProfilesToString, insDtlsSrtpProfilesFromString,
               insDtlsSrtpProfilesNormalize)
        .unmarked(),
};
constexpr size_t kSrtpSettingCount = sizeof kSrtpSettings / sizeof kSrtpSettings[0];

/* The OpenSSL names in flag order. */
struct OpensslProfile {
    PB_INT flag;
    const char *name;
};
// The order here is the order of the names in the list given to OpenSSL, whatever order the caller
// combined the bits in.
constexpr OpensslProfile kOpensslProfiles[] = {
    {INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80, "SRTP_AES128_F8_SHA1_80"},
    {INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_32, "SRTP_AES128_F8_SHA1_32"},
    {INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80, "SRTP_AES128_CM_SHA1_80"},
    {INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32, "SRTP_AES128_CM_SHA1_32"},
};

// Joins the names of the set bits with colons: the two AES_CM bits give
// "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32". Bits without a table entry are skipped, and 0
// gives an empty string.
std::string opensslList(PB_INT profiles)
{
    std::string list;
    for (const OpensslProfile &profile : kOpensslProfiles) {
        if (!(profiles & profile.flag)) continue;
        if (!list.empty()) list += ':';
        list += profile.name;
    }
    return list;
}

}  // namespace

struct insDtlsSrtpOptions {
    pbObj obj;
    // Parallel to kSrtpSettings: slot 0 is "profiles", which the getter and setter address by that
    // index.
    opt::Slot slots[kSrtpSettingCount];
};

namespace {

void srtpOptionsFree(pbObj *obj) { opt::release(((insDtlsSrtpOptions *)obj)->slots); }

// May put a copy made by insDtlsSrtpOptionsCreateFrom into *options, so callers must go on with
// *options and not with an older pointer.
insDtlsSrtpOptions *srtpOptionsEditable(insDtlsSrtpOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, insDtlsSrtpOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_DTLS_SRTP_OPTIONS, insDtlsSrtpOptions, insDtlsSrtpOptions, srtpOptionsFree, nullptr, nullptr);

extern "C" {

insDtlsSrtpOptions *insDtlsSrtpOptionsCreate(void)
{
    insDtlsSrtpOptions *options = insDtlsSrtpOptionsCreateObj();
    // Gives the slots their defaults from the table; profiles starts at 0.
    opt::reset(options->slots, kSrtpSettings);
    return options;
}

insDtlsSrtpOptions *insDtlsSrtpOptionsCreateFrom(insDtlsSrtpOptions *source)
{
    PB_ASSERT(source);
    insDtlsSrtpOptions *options = insDtlsSrtpOptionsCreateObj();
    opt::copy(options->slots, source->slots);
    return options;
}

PB_INT insDtlsSrtpOptionsProfiles(insDtlsSrtpOptions *options)
{
    PB_ASSERT(options);
    return options->slots[0].value;
}

void insDtlsSrtpOptionsSetProfiles(insDtlsSrtpOptions **options, PB_INT profiles)
{
    opt::setValue(srtpOptionsEditable(options)->slots[0], insDtlsSrtpProfilesNormalize(profiles));
}

pbStore *insDtlsSrtpOptionsStore(insDtlsSrtpOptions *options)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    opt::store(store.ptr(), options->slots, kSrtpSettings, PB_TRUE);
    return store.release();
}

insDtlsSrtpOptions *insDtlsSrtpOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Begins with the defaults and lays the stored values over them.
    auto options = pb::adopt(insDtlsSrtpOptionsCreate());
    opt::restore(store, options->slots, kSrtpSettings);
    return options.release();
}

void ins___DtlsSrtpOptionsConfigureSsl(insDtlsSrtpOptions *options, SSL *ssl)
{
    PB_ASSERT(options);
    PB_ASSERT(ssl);
    // With F8_128_HMAC_SHA1_80 and AES_CM_128_HMAC_SHA1_80 set, a refused first list is followed
    // by one naming only "SRTP_AES128_CM_SHA1_80".
    const PB_INT profiles = insDtlsSrtpOptionsProfiles(options);
    // Answers 0 on success. libssl 3 knows no F8 profile and refuses a list naming one.
    if (SSL_set_tlsext_use_srtp(ssl, opensslList(profiles).c_str()) != 0)
        SSL_set_tlsext_use_srtp(ssl, opensslList(profiles & (INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80 |
                                                             INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32))
                                         .c_str());
}

}  // extern "C"
