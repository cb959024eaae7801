/* The connection mode enumeration. */
#include "ins/base/ins_mode.h"

#include "ins/ins_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Lists both mode constants for the enum macro, which builds the conversions to and from text.
constexpr pb::NamedValue kModes[] = {PB_NAMED(INS_MODE_CLIENT), PB_NAMED(INS_MODE_SERVER)};
PB_ENUM_DEFINE(insMode, ins___Mode, kModes, INS_MODE_OK, mode);
