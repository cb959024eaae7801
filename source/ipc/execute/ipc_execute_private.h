/* The execute table and its records: what the execute tool looks commands up in. */
#pragma once

#include "ipc/execute/ipc_execute.h"
#include "ipc/execute/ipc_execute_internal.h"

PB_EXTERN_C_BEGIN

typedef struct ipc___ExecuteRecord ipc___ExecuteRecord;

/* The name is checked by the caller. */
PB___HIDDEN ipc___ExecuteRecord *ipc___ExecuteRecordCreate(pbString *name, ipcExecuteInvokeFunc executeInvokeFunc,
                                                           pbObj *closure);
/* Not retained: the record holds it for its life. */
pbString *ipc___ExecuteRecordName(ipc___ExecuteRecord *rec);
/* argv holds strings only; the session and the sink are required. */
PB_BOOL ipc___ExecuteRecordInvoke(ipc___ExecuteRecord *rec, ipcClientSession *sess, pbVector *argv,
                                  pbMessageSink *out, pbSignal *optionalAbortSignal);

/* Aborts when the name is registered already. */
PB___HIDDEN void ipc___ExecuteTableRegister(ipc___ExecuteRecord *rec);
/* The entry under the record's name must be this record. */
PB___HIDDEN void ipc___ExecuteTableUnregister(ipc___ExecuteRecord *rec);
/* The record registered under exactly the name, else the one record whose name begins with it
   (retained); null when there is none or more than one, the latter setting *ambiguous. */
ipc___ExecuteRecord *ipc___ExecuteTableRecord(pbString *name, PB_BOOL *ambiguous);


PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___EXECUTE_RECORD, ipc___ExecuteRecord, ipc___ExecuteRecord);
