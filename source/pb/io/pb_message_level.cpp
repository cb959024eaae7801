/* Message level names. */
#include "pb/io/pb_message_level.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"

namespace {

// Lists the levels by name for PB_ENUM_DEFINE, so a new level needs an entry here and a place in
// PB_MESSAGE_LEVEL_OK's range.
constexpr pb::NamedValue kMessageLevels[] = {
    PB_NAMED(PB_MESSAGE_LEVEL_DECORATIVE), PB_NAMED(PB_MESSAGE_LEVEL_NORMAL),
    PB_NAMED(PB_MESSAGE_LEVEL_WARNING),    PB_NAMED(PB_MESSAGE_LEVEL_ERROR),
};

}  // namespace

PB_ENUM_DEFINE(pbMessageLevel, pb___MessageLevel, kMessageLevels, PB_MESSAGE_LEVEL_OK, level);
