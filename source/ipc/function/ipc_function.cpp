/* The registration handle of an IPC function: it holds the record, and its last release takes the
   record out of the function table. */
#include "ipc/function/ipc_function.h"

#include "ipc/function/ipc_function_table_private.h"
#include "pb/sys/pb_abort.h"

IPC___REGISTRY_HANDLE_DEFINE(ipcFunction, IPC_FUNCTION, ipcFunctionInvokeFunc, ipc___FunctionTableRegister,
                             ipc___FunctionTableUnregister)
