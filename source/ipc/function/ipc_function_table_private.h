/* The function table's internal calls: entering and removing records, and the lookup of the
   server session. Its records are the registry's (ipc_registry_private.h). */
#pragma once

#include "ipc/function/ipc_function.h"
#include "ipc/function/ipc_function_table.h"
#include "ipc/ipc_registry_private.h"

PB_EXTERN_C_BEGIN

/* The new record (retained); aborts when the name is registered already. */
PB___HIDDEN ipc___RegistryRecord *ipc___FunctionTableRegister(pbString *functionName,
                                                              ipcFunctionInvokeFunc functionInvokeFunc,
                                                              pbObj *closure);
/* The entry under the record's name must be this record. */
void ipc___FunctionTableUnregister(ipc___RegistryRecord *rec);
/* The record registered under the name (retained) or null; the name passes pbNameCamelCaseOk with
   the private form allowed. */
ipc___RegistryRecord *ipc___FunctionTableRecord(pbString *functionName);
/* Runs the record's handler on the request, which is lent for the call. */
void ipc___FunctionRecordInvoke(ipc___RegistryRecord *rec, ipcServerRequest *req);

PB_EXTERN_C_END
