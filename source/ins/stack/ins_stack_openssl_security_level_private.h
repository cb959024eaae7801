/* The library's view of the security level: the number OpenSSL takes for it. */
#pragma once

#include "ins/stack/ins_stack_openssl_security_level.h"

PB_EXTERN_C_BEGIN

/* OpenSSL's level 0 to 5, or -1 for SYSTEM: the library's configured level stays. */
PB_INT ins___StackOpensslSecurityLevelToInt(PB_INT securityLevel);

PB_EXTERN_C_END
