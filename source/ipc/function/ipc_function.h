/* IPC functions: a handler registered under a camel-case name for as long as its handle lives.
   Server sessions look the name of every request up in the process-wide function table and hand
   the request to the handler, outside every lock. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct ipcFunction ipcFunction;
typedef struct ipcServerRequest ipcServerRequest;

/* Answers the request, now or later (retaining it); the request is lent for the call. Runs on
   the session's thread, possibly for several sessions at once. */
typedef void (*ipcFunctionInvokeFunc)(pbObj *closure, ipcServerRequest *request);

/* Registers the handler under the name until the handle is released. The name passes
   pbNameCamelCaseOk with the private form allowed and is not registered already; both are the
   caller's programming errors and abort. */
ipcFunction *ipcFunctionCreate(pbString *name, ipcFunctionInvokeFunc functionInvokeFunc, pbObj *closure);
ipcFunction *ipcFunctionCreateCstr(const char *name, PB_INT nameLength, ipcFunctionInvokeFunc functionInvokeFunc,
                                   pbObj *closure);
ipcFunction *ipcFunctionCreateWcstr(const PB_CHAR *name, PB_INT nameLength, ipcFunctionInvokeFunc functionInvokeFunc,
                                    pbObj *closure);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_FUNCTION, ipcFunction, ipcFunction);
