/* Configuration task types: one table of names. */
#include "main/config/main_config_task_type.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "main/main_private.h"

// Supplies the names behind the string conversions of the five task types; a sixth type needs both
// a row here and a wider MAIN_CONFIG_TASK_TYPE_OK, which stops at 4.
constexpr pb::NamedValue kMainConfigTaskTypes[] = {
    PB_NAMED(MAIN_CONFIG_TASK_TYPE_CONFIG),      PB_NAMED(MAIN_CONFIG_TASK_TYPE_GATHER_CONFIG),
    PB_NAMED(MAIN_CONFIG_TASK_TYPE_SET_CONFIG),  PB_NAMED(MAIN_CONFIG_TASK_TYPE_LOAD_CONFIG),
    PB_NAMED(MAIN_CONFIG_TASK_TYPE_SAVE_CONFIG),
};
PB_ENUM_DEFINE(mainConfigTaskType, main___ConfigTaskType, kMainConfigTaskTypes, MAIN_CONFIG_TASK_TYPE_OK, type);
