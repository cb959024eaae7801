/* The enumeration of IP versions, built by the module's first start-up step. */
#include "in/base/in_address_version.h"

#include "in/in_private.h"
#include "pb/base/pb_enum.h"

namespace {
constexpr pb::NamedValue kVersions[] = {PB_NAMED(IN_ADDRESS_VERSION_4), PB_NAMED(IN_ADDRESS_VERSION_6)};
}

PB_ENUM_DEFINE(inAddressVersion, in___AddressVersion, kVersions, IN_ADDRESS_VERSION_OK, version);
