/* The security level enumeration. */
#include "ins/stack/ins_stack_openssl_security_level.h"
#include "ins/stack/ins_stack_openssl_security_level_private.h"

#include "ins/ins_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// The numbers in the names are bits of security, not enumerant values: LEVEL_112 has the value 3.
constexpr pb::NamedValue kSecurityLevels[] = {
    PB_NAMED(INS_STACK_OPENSSL_SECURITY_LEVEL_SYSTEM), PB_NAMED(INS_STACK_OPENSSL_SECURITY_LEVEL_0),
    PB_NAMED(INS_STACK_OPENSSL_SECURITY_LEVEL_80),     PB_NAMED(INS_STACK_OPENSSL_SECURITY_LEVEL_112),
    PB_NAMED(INS_STACK_OPENSSL_SECURITY_LEVEL_128),    PB_NAMED(INS_STACK_OPENSSL_SECURITY_LEVEL_192),
    PB_NAMED(INS_STACK_OPENSSL_SECURITY_LEVEL_256),
};
PB_ENUM_DEFINE(insStackOpensslSecurityLevel, ins___StackOpensslSecurityLevel, kSecurityLevels,
               INS_STACK_OPENSSL_SECURITY_LEVEL_OK, securityLevel);

extern "C" {

/* The enumerants follow OpenSSL's levels one up, SYSTEM below them. */
PB_INT ins___StackOpensslSecurityLevelToInt(PB_INT securityLevel)
{
    // Keeps the result within -1 to 5; a 7 let through would give 6, which is no OpenSSL level.
    PB_ASSERT(INS_STACK_OPENSSL_SECURITY_LEVEL_OK( securityLevel ));
    // SYSTEM (0) gives -1, LEVEL_0 (1) gives 0 and LEVEL_256 (6) gives 5. This holds only while
    // the enumerants stay consecutive and in OpenSSL's order.
    return securityLevel - 1;
}

}  // extern "C"
