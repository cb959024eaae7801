/* The record of one registered IPC function: name, handler and closure, immutable after creation.
   The handle and the table each hold a reference; a lookup hands out one more, so a record
   unregistered meanwhile lives until the handler it was looked up for returns. */
#pragma once

#include "ipc/function/ipc_function.h"

PB_EXTERN_C_BEGIN

typedef struct ipc___FunctionRecord ipc___FunctionRecord;

/* The name is checked by the caller. */
PB___HIDDEN ipc___FunctionRecord *ipc___FunctionRecordCreate(pbString *functionName,
                                                             ipcFunctionInvokeFunc functionInvokeFunc,
                                                             pbObj *closure);
/* Not retained: the record holds it for its life. */
PB___HIDDEN pbString *ipc___FunctionRecordName(ipc___FunctionRecord *rec);
void ipc___FunctionRecordInvoke(ipc___FunctionRecord *rec, ipcServerRequest *req);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___FUNCTION_RECORD, ipc___FunctionRecord, ipc___FunctionRecord);
