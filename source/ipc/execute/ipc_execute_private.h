/* The execute table: what the execute tool looks commands up in. Its records are the registry's
   (ipc_registry_private.h). */
#pragma once

#include "ipc/execute/ipc_execute.h"
#include "ipc/execute/ipc_execute_internal.h"
#include "ipc/ipc_registry_private.h"

PB_EXTERN_C_BEGIN

/* The new record (retained); aborts when the name is registered already. */
PB___HIDDEN ipc___RegistryRecord *ipc___ExecuteTableRegister(pbString *name, ipcExecuteInvokeFunc executeInvokeFunc,
                                                             pbObj *closure);
/* The entry under the record's name must be this record. */
PB___HIDDEN void ipc___ExecuteTableUnregister(ipc___RegistryRecord *rec);
/* The record registered under exactly the name, else the one record whose name begins with it
   (retained); null when there is none or more than one, the latter setting *ambiguous. */
ipc___RegistryRecord *ipc___ExecuteTableRecord(pbString *name, PB_BOOL *ambiguous);
/* argv holds strings only; the session and the sink are required. */
PB___HIDDEN PB_BOOL ipc___ExecuteRecordInvoke(ipc___RegistryRecord *rec, ipcClientSession *sess, pbVector *argv,
                                              pbMessageSink *out, pbSignal *optionalAbortSignal);

PB_EXTERN_C_END
