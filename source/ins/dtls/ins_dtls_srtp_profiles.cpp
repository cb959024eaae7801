/* The DTLS-SRTP profile flag set. */
#include "ins/dtls/ins_dtls_srtp_profiles.h"

#include "ins/ins_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

// Ties the four profile flags to their names in one table, from which the flag set's normalize,
// parse and print functions are defined under the insDtlsSrtpProfiles prefix.
constexpr pb::NamedValue kSrtpProfiles[] = {
    PB_NAMED(INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80),
    PB_NAMED(INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_32),
    PB_NAMED(INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80),
    PB_NAMED(INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32),
};
PB_FLAGSET_DEFINE(insDtlsSrtpProfiles, ins___DtlsSrtpProfileFlags, kSrtpProfiles, nullptr);
