/* The fallback mode enumeration of the stack options. */
#include "ins/stack/ins_stack_cry_x509_stack_fallback_mode.h"

#include "ins/ins_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// A new mode needs a row here and a higher upper bound in the OK macro, or the assertion in the
// options' setter refuses it.
constexpr pb::NamedValue kFallbackModes[] = {PB_NAMED(INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK),
                                             PB_NAMED(INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP)};
PB_ENUM_DEFINE(insStackCryX509StackFallbackMode, ins___StackCryX509StackFallbackMode, kFallbackModes,
               INS_STACK_CRY_X509_STACK_FALLBACK_MODE_OK, fallback);
