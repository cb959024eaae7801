/* The client commands of the execute tool: each sends the plain request of its name to the daemon
   and reports whether it ended without error. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef struct ipcClientSession ipcClientSession;
typedef struct pbMessageSink pbMessageSink;
typedef struct pbSignal pbSignal;
typedef struct pbVector pbVector;

/* True only for an answer of success: an abort before the answer is a failure. Block; not on a
   thread of a process domain. */
PB_BOOL main___ConfigLoad(pbObj *closure, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                          pbSignal *optionalAbortSignal);
PB_BOOL main___ConfigSave(pbObj *closure, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                          pbSignal *optionalAbortSignal);
PB_BOOL main___Terminate(pbObj *closure, ipcClientSession *session, pbVector *argv, pbMessageSink *out,
                         pbSignal *optionalAbortSignal);

PB_EXTERN_C_END
