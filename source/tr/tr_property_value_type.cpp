/* Types of trace property values: the enumeration built at module start-up. */
#include "tr/tr_property_value_type.h"

#include "pb/base/pb_enum.h"
#include "tr/tr_private.h"

namespace {

constexpr pb::NamedValue kTypes[] = {
    PB_NAMED(TR_PROPERTY_VALUE_TYPE_BOOL),   PB_NAMED(TR_PROPERTY_VALUE_TYPE_INT),
    PB_NAMED(TR_PROPERTY_VALUE_TYPE_STRING), PB_NAMED(TR_PROPERTY_VALUE_TYPE_BUFFER),
    PB_NAMED(TR_PROPERTY_VALUE_TYPE_STORE),
};

}  // namespace

PB_ENUM_DEFINE(trPropertyValueType, tr___PropertyValueType, kTypes, TR_PROPERTY_VALUE_TYPE_OK, pvt);
