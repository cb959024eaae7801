/* The registration handle of a client command: it holds the record, and its last release takes
   the record out of the execute table. */
#include "ipc/execute/ipc_execute.h"
#include "ipc/execute/ipc_execute_private.h"

#include "pb/sys/pb_abort.h"

IPC___REGISTRY_HANDLE_DEFINE(ipcExecute, IPC_EXECUTE, ipcExecuteInvokeFunc, ipc___ExecuteTableRegister,
                             ipc___ExecuteTableUnregister)
