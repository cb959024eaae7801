/* The flag set of the stack options. */
#include "in/base/in_flags.h"

#include "in/in_private.h"
#include "pb/base/pb_flagset.h"

namespace {
constexpr pb::NamedValue kStackFlags[] = {PB_NAMED(IN_FLAG_LOOPBACK_ONLY)};
}

PB_FLAGSET_DEFINE(inFlags, in___Flags, kStackFlags, nullptr);
