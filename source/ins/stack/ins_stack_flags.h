/* The protocol flags of a TLS/DTLS stack: versions not offered, key exchange and cipher choice,
   session reuse. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define INS_STACK_FLAG_DISABLE_TLS_V1 ((PB_INT)1)
#define INS_STACK_FLAG_DISABLE_TLS_V1_1 ((PB_INT)2)
#define INS_STACK_FLAG_DISABLE_TLS_V1_2 ((PB_INT)4)
#define INS_STACK_FLAG_DISABLE_TLS_V1_3 ((PB_INT)8)
#define INS_STACK_FLAG_DISABLE_DTLS_V1 ((PB_INT)16)
#define INS_STACK_FLAG_DISABLE_DTLS_V1_2 ((PB_INT)32)
#define INS_STACK_FLAG_DISABLE_DH_ECDH ((PB_INT)64)
#define INS_STACK_FLAG_DISABLE_SESSION_REUSE ((PB_INT)128)
#define INS_STACK_FLAG_INCLUDE_INSECURE_CIPHER_SUITES ((PB_INT)256)

PB_INT insStackFlagsNormalize(PB_INT flags);
PB_INT insStackFlagsFromString(pbString *text);
pbString *insStackFlagsToString(PB_INT flags);

PB_EXTERN_C_END
