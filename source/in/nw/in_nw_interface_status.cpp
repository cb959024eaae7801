/* The enumeration of interface statuses. */
#include "in/nw/in_nw_interface_status.h"

#include "in/in_private.h"
#include "pb/base/pb_enum.h"

namespace {
constexpr pb::NamedValue kInterfaceStatuses[] = {PB_NAMED(IN_NW_INTERFACE_STATUS_DOWN),
                                                 PB_NAMED(IN_NW_INTERFACE_STATUS_UP)};
}

PB_ENUM_DEFINE(inNwInterfaceStatus, in___NwInterfaceStatus, kInterfaceStatuses, IN_NW_INTERFACE_STATUS_OK, status);
