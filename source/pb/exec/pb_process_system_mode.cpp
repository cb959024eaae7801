/* System mode names. */
#include "pb/exec/pb_process_system_mode.h"
#include "pb/exec/pb_process_system_private.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"

namespace {

// Ties each system mode constant to its name, as the table from which PB_ENUM_DEFINE builds the
// conversions between mode and string.
constexpr pb::NamedValue kProcessSystemModes[] = {
    PB_NAMED(PB_PROCESS_SYSTEM_MODE_TOOL),
    PB_NAMED(PB_PROCESS_SYSTEM_MODE_SERVER),
};

}  // namespace

PB_ENUM_DEFINE(pbProcessSystemMode, pb___ProcessSystemMode, kProcessSystemModes, PB_PROCESS_SYSTEM_MODE_OK, mode);
