/* The certificate flags of a TLS/DTLS stack: what a server asks of its clients and which checks
   the validation of a peer certificate skips or relaxes. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT ((PB_INT)1)
#define INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT ((PB_INT)2)
#define INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT ((PB_INT)4)
#define INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER ((PB_INT)8)
#define INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS ((PB_INT)16)
#define INS_STACK_CERTIFICATE_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS ((PB_INT)32)
#define INS_STACK_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING ((PB_INT)64)

/* Drops unnamed bits; a client that is not asked for a certificate cannot be let off one. */
PB_INT insStackCertificateFlagsNormalize(PB_INT flags);
PB_INT insStackCertificateFlagsFromString(pbString *text);
pbString *insStackCertificateFlagsToString(PB_INT flags);

/* The validation policy flags of the flags for a connection of mode (INS_MODE_CLIENT or
   INS_MODE_SERVER): the peer's "don't validate" flag and the subject check flags. */
PB_INT insStackCertificateFlagsToCryX509PolicyFlags(PB_INT flags, PB_INT mode);

PB_EXTERN_C_END
