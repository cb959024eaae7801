/* The stack flag set. */
#include "ins/stack/ins_stack_flags.h"

#include "ins/ins_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

constexpr pb::NamedValue kStackFlags[] = {
    PB_NAMED(INS_STACK_FLAG_DISABLE_TLS_V1),       PB_NAMED(INS_STACK_FLAG_DISABLE_TLS_V1_1),
    PB_NAMED(INS_STACK_FLAG_DISABLE_TLS_V1_2),     PB_NAMED(INS_STACK_FLAG_DISABLE_TLS_V1_3),
    PB_NAMED(INS_STACK_FLAG_DISABLE_DTLS_V1),      PB_NAMED(INS_STACK_FLAG_DISABLE_DTLS_V1_2),
    PB_NAMED(INS_STACK_FLAG_DISABLE_DH_ECDH),      PB_NAMED(INS_STACK_FLAG_DISABLE_SESSION_REUSE),
    PB_NAMED(INS_STACK_FLAG_INCLUDE_INSECURE_CIPHER_SUITES),
};
// No rule function is given, since no flag here implies or cancels another.
PB_FLAGSET_DEFINE(insStackFlags, ins___StackFlags, kStackFlags, nullptr);
