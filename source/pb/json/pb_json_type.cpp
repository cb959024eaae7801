/* JSON value types: the enumeration built at start-up. */
#include "pb/json/pb_json_type.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"

namespace {

// Pairs each type constant, 0 to 6, with its name; PB_ENUM_DEFINE below takes this table together
// with the range check PB_JSON_TYPE_OK.
constexpr pb::NamedValue kTypes[] = {
    PB_NAMED(PB_JSON_TYPE_NULL),   PB_NAMED(PB_JSON_TYPE_FALSE),  PB_NAMED(PB_JSON_TYPE_TRUE),
    PB_NAMED(PB_JSON_TYPE_NUMBER), PB_NAMED(PB_JSON_TYPE_STRING), PB_NAMED(PB_JSON_TYPE_OBJECT),
    PB_NAMED(PB_JSON_TYPE_ARRAY),
};

}  // namespace

PB_ENUM_DEFINE(pbJsonType, pb___JsonType, kTypes, PB_JSON_TYPE_OK, tp);
