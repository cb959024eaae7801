/* Types of status items: the enumeration built at module start-up. */
#include "cs/status/cs_status_item_type.h"

#include "pb/base/pb_enum.h"
#include "cs/cs_private.h"

namespace {

constexpr pb::NamedValue kStatusItemTypes[] = {
    PB_NAMED(CS_STATUS_ITEM_TYPE_BOOL),  PB_NAMED(CS_STATUS_ITEM_TYPE_INT),    PB_NAMED(CS_STATUS_ITEM_TYPE_STRING),
    PB_NAMED(CS_STATUS_ITEM_TYPE_STORE), PB_NAMED(CS_STATUS_ITEM_TYPE_BUFFER),
};

}  // namespace

PB_ENUM_DEFINE(csStatusItemType, cs___StatusItemType, kStatusItemTypes, CS_STATUS_ITEM_TYPE_OK, type);
