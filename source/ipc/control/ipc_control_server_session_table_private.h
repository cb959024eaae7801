/* The control sessions of each connection: a dictionary from control session identifier to
   control server session, kept on the server session under a key private to this table. One
   region guards every read and change of these dictionaries; an empty one is removed. */
#pragma once

#include "ipc/control/ipc_control_server_session.h"
#include "pb/base/pb_dict.h"

PB_EXTERN_C_BEGIN

/* At most this many control sessions per connection; a start beyond it is refused. */
#define IPC___CONTROL_SERVER_SESSIONS_MAX ((PB_INT)256)

void ipc___ControlServerSessionTableEnter(void);
void ipc___ControlServerSessionTableLeave(void);
/* In the region: the connection's dictionary (new reference), or null when it has none. */
pbDict *ipc___ControlServerSessionTableDict(ipcServerSession *sess);
/* In the region: stores the dictionary on the connection, or removes it when it is empty. */
void ipc___ControlServerSessionTableSetDict(ipcServerSession *sess, pbDict *dict);
/* Takes the region: the connection's control session under the identifier, or null. */
ipcControlServerSession *ipc___ControlServerSessionTableLookup(ipcServerSession *sess, pbIdentifier *identifier);

PB_EXTERN_C_END

namespace ipc {

/* The table's region for a scope. */
class ControlTableGuard {
public:
    ControlTableGuard() { ipc___ControlServerSessionTableEnter(); }
    ~ControlTableGuard() { ipc___ControlServerSessionTableLeave(); }
    ControlTableGuard(const ControlTableGuard &) = delete;
    ControlTableGuard &operator=(const ControlTableGuard &) = delete;
};

}  // namespace ipc
