/* Which set of defaults the members of a TLS/DTLS stack's options follow. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define INS_STACK_DEFAULTS_STANDARD ((PB_INT)0)
#define INS_STACK_DEFAULTS_DTLS_SRTP ((PB_INT)1)

#define INS_STACK_DEFAULTS_OK(dflt) ((dflt) >= 0 && (dflt) <= INS_STACK_DEFAULTS_DTLS_SRTP)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT insStackDefaultsFromString(pbString *text);
pbString *insStackDefaultsToString(PB_INT dflt);

PB_EXTERN_C_END
