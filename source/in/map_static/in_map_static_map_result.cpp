/* The enumeration of static map results. */
#include "in/map_static/in_map_static_map_result.h"

#include "in/in_private.h"
#include "pb/base/pb_enum.h"

namespace {
// Pairs the five result constants, 0 to 4, with their names in one table; the macro below builds
// the enumeration's conversions from it, with IN_MAP_STATIC_MAP_RESULT_OK as the range check.
constexpr pb::NamedValue kMapResults[] = {PB_NAMED(IN_MAP_STATIC_MAP_RESULT_MAPPED),
    PB_NAMED(IN_MAP_STATIC_MAP_RESULT_ERROR_HOST), PB_NAMED(IN_MAP_STATIC_MAP_RESULT_ERROR_DNS),
                                                            PB_NAMED(IN_MAP_STATIC_MAP_RESULT_ERROR_IN_ADDRESS_VERSION),
                                                                     PB_NAMED(IN_MAP_STATIC_MAP_RESULT_ERROR_PORT)};
}

PB_ENUM_DEFINE(inMapStaticMapResult, in___MapStaticMapResult, kMapResults, IN_MAP_STATIC_MAP_RESULT_OK, mr);
