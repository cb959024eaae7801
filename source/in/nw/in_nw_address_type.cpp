/* The enumeration of link-layer address types. */
#include "in/nw/in_nw_address_type.h"

#include "in/in_private.h"
#include "pb/base/pb_enum.h"

namespace {
constexpr pb::NamedValue kAddressTypes[] = {PB_NAMED(IN_NW_ADDRESS_TYPE_MAC)};
}

PB_ENUM_DEFINE(inNwAddressType, in___NwAddressType, kAddressTypes, IN_NW_ADDRESS_TYPE_OK, at);
