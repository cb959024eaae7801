/* The function table's internal calls: entering and removing records, and the lookup of the
   server session. */
#pragma once

#include "ipc/function/ipc_function_record_private.h"
#include "ipc/function/ipc_function_table.h"

PB_EXTERN_C_BEGIN

/* Aborts when the name is registered already. */
PB___HIDDEN void ipc___FunctionTableRegister(ipc___FunctionRecord *rec);
/* The entry under the record's name must be this record. */
void ipc___FunctionTableUnregister(ipc___FunctionRecord *rec);
/* The record registered under the name (retained) or null; the name passes pbNameCamelCaseOk with
   the private form allowed. */
ipc___FunctionRecord *ipc___FunctionTableRecord(pbString *functionName);

PB_EXTERN_C_END
