/* IPC client commands: a function registered under a camel-case name for as long as its handle
   lives, which the execute tool runs over a client session it connected with the access file. */
#pragma once

#include "pb/io/pb_message_sink.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef struct ipcExecute ipcExecute;
typedef struct ipcClientSession ipcClientSession;

/* Does the command's work over an active session: argv holds the arguments after the command's
   name (strings), out takes its user-facing messages. Runs on the tool's thread, outside any
   process, so it may block on its requests. */
typedef PB_BOOL (*ipcExecuteInvokeFunc)(pbObj *closure, ipcClientSession *sess, pbVector *argv, pbMessageSink *out,
                                        pbSignal *optionalAbortSignal);

/* Registers the command until the handle is released. The name passes pbNameCamelCaseOk with the
   private form allowed and is not registered already: the caller's programming errors, which
   abort. */
ipcExecute *ipcExecuteCreate(pbString *name, ipcExecuteInvokeFunc executeInvokeFunc, pbObj *closure);
ipcExecute *ipcExecuteCreateCstr(const char *name, PB_INT nameLength, ipcExecuteInvokeFunc executeInvokeFunc,
                                 pbObj *closure);
ipcExecute *ipcExecuteCreateWcstr(const PB_CHAR *name, PB_INT nameLength, ipcExecuteInvokeFunc executeInvokeFunc,
                                  pbObj *closure);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_EXECUTE, ipcExecute, ipcExecute);
