/* The OpenSSL security level a TLS/DTLS stack's contexts run at, named by the bits of security
   it stands for. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM ((PB_INT)0)
#define INS_STACK_OPENSSL_SECURITY_LEVEL_0 ((PB_INT)1)
#define INS_STACK_OPENSSL_SECURITY_LEVEL_80 ((PB_INT)2)
#define INS_STACK_OPENSSL_SECURITY_LEVEL_112 ((PB_INT)3)
#define INS_STACK_OPENSSL_SECURITY_LEVEL_128 ((PB_INT)4)
#define INS_STACK_OPENSSL_SECURITY_LEVEL_192 ((PB_INT)5)
#define INS_STACK_OPENSSL_SECURITY_LEVEL_256 ((PB_INT)6)

#define INS_STACK_OPENSSL_SECURITY_LEVEL_OK(securityLevel) \
    ((securityLevel) >= 0 && (securityLevel) <= INS_STACK_OPENSSL_SECURITY_LEVEL_256)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT insStackOpensslSecurityLevelFromString(pbString *text);
pbString *insStackOpensslSecurityLevelToString(PB_INT securityLevel);

PB_EXTERN_C_END
