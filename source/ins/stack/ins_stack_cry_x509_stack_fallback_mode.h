/* What a TLS/DTLS stack uses for identity and trust when no X.509 stack is given or found. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK ((PB_INT)0)
#define INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP ((PB_INT)1)

#define INS_STACK_CRY_X509_STACK_FALLBACK_MODE_OK(fallback) \
    ((fallback) >= 0 && (fallback) <= INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT insStackCryX509StackFallbackModeFromString(pbString *text);
pbString *insStackCryX509StackFallbackModeToString(PB_INT fallback);

PB_EXTERN_C_END
