/* The defaults enumeration of the stack options. */
#include "ins/stack/ins_stack_defaults.h"

#include "ins/ins_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// A set whose name has no row here cannot be read back from a store: the restore of the options
// then stays with STANDARD.
constexpr pb::NamedValue kStackDefaults[] = {PB_NAMED(INS_STACK_DEFAULTS_STANDARD),
                                             PB_NAMED(INS_STACK_DEFAULTS_DTLS_SRTP)};
PB_ENUM_DEFINE(insStackDefaults, ins___StackDefaults, kStackDefaults, INS_STACK_DEFAULTS_OK, dflt);
