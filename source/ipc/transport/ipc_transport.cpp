/* The transport enumeration. */
#include "ipc/transport/ipc_transport.h"

#include "ipc/ipc_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Ties the two transport values to their names, so that text and number convert by one table.
constexpr pb::NamedValue kTransports[] = {PB_NAMED(IPC_TRANSPORT_TLS), PB_NAMED(IPC_TRANSPORT_TCP)};
PB_ENUM_DEFINE(ipcTransport, ipc___Transport, kTransports, IPC_TRANSPORT_OK, tr);
