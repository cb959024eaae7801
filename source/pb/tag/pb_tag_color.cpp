/* Tag colours: the enumeration built at start-up. */
#include "pb/tag/pb_tag_color.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"

namespace {

// Tabulates the ten colour constants as named values and passes the table, together with the range
// check for 0 to 9, to the macro that defines the enumeration.
constexpr pb::NamedValue kColors[] = {
    PB_NAMED(PB_TAG_COLOR_RED),    PB_NAMED(PB_TAG_COLOR_ORANGE), PB_NAMED(PB_TAG_COLOR_YELLOW),
    PB_NAMED(PB_TAG_COLOR_GREEN),  PB_NAMED(PB_TAG_COLOR_BLUE),   PB_NAMED(PB_TAG_COLOR_INDIGO),
    PB_NAMED(PB_TAG_COLOR_VIOLET), PB_NAMED(PB_TAG_COLOR_WHITE),  PB_NAMED(PB_TAG_COLOR_GREY),
    PB_NAMED(PB_TAG_COLOR_BLACK),
};

}  // namespace

PB_ENUM_DEFINE(pbTagColor, pb___TagColor, kColors, PB_TAG_COLOR_OK, color);
