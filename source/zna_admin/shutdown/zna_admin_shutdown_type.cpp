/* The shutdown type enumeration. */
#include "zna_admin/shutdown/zna_admin_shutdown.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "zna_admin/zna_admin_private.h"

// Pairs both shutdown type values with their names, the table behind the conversions between text
// and value that the enum macro defines.
constexpr pb::NamedValue kShutdownTypes[] = {PB_NAMED(ZNA_ADMIN_SHUTDOWN_TYPE_HALT),
                                             PB_NAMED(ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT)};
PB_ENUM_DEFINE(znaAdminShutdownType, znaAdmin___ShutdownType, kShutdownTypes, ZNA_ADMIN_SHUTDOWN_TYPE_OK, st);
