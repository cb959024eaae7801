/* The DTLS-SRTP protection profiles a session offers or accepts, as a flag set. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_80 ((PB_INT)1)
#define INS_DTLS_SRTP_PROFILE_F8_128_HMAC_SHA1_32 ((PB_INT)2)
#define INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80 ((PB_INT)4)
#define INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32 ((PB_INT)8)

PB_INT insDtlsSrtpProfilesNormalize(PB_INT flags);
PB_INT insDtlsSrtpProfilesFromString(pbString *text);
pbString *insDtlsSrtpProfilesToString(PB_INT flags);

PB_EXTERN_C_END
