/* Process priority names. */
#include "pb/exec/pb_process_priority.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"

namespace {

// Ties the two process priorities to their names in one table, from which the macro below defines
// the conversions.
constexpr pb::NamedValue kProcessPriorities[] = {
    PB_NAMED(PB_PROCESS_PRIORITY_LOW),
    PB_NAMED(PB_PROCESS_PRIORITY_HIGH),
};

}  // namespace

PB_ENUM_DEFINE(pbProcessPriority, pb___ProcessPriority, kProcessPriorities, PB_PROCESS_PRIORITY_OK, priority);
