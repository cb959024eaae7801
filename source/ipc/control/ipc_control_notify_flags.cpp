/* The control notify flag set. */
#include "ipc/control/ipc_control_notify_flags.h"

#include "ipc/ipc_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

// Ties each notify flag to its own name in one table, from which the macro below defines the set's
// normalising and its conversions to and from text.
constexpr pb::NamedValue kControlNotifyFlags[] = {
    PB_NAMED(IPC_CONTROL_NOTIFY_FLAG_END), PB_NAMED(IPC_CONTROL_NOTIFY_FLAG_UPDATE),
    PB_NAMED(IPC_CONTROL_NOTIFY_FLAG_STATE), PB_NAMED(IPC_CONTROL_NOTIFY_FLAG_STATE_FULL),
    PB_NAMED(IPC_CONTROL_NOTIFY_FLAG_TERMINATE)};
PB_FLAGSET_DEFINE(ipcControlNotifyFlags, ipc___ControlNotifyFlags, kControlNotifyFlags, nullptr);
