/* The flag set of interface flags. */
#include "in/nw/in_nw_interface_flags.h"

#include "in/in_private.h"
#include "pb/base/pb_flagset.h"

namespace {
constexpr pb::NamedValue kInterfaceFlags[] = {PB_NAMED(IN_NW_INTERFACE_FLAG_CANNOT_SET_STATUS),
                                              PB_NAMED(IN_NW_INTERFACE_FLAG_HIDE)};
}

PB_FLAGSET_DEFINE(inNwInterfaceFlags, in___NwInterfaceFlags, kInterfaceFlags, nullptr);
