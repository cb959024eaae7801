/* The execute tool, which the module's personality runs and other modules' tests drive directly. */
#pragma once

#include "ipc/execute/ipc_execute.h"

PB_EXTERN_C_BEGIN

/* The execute tool: [--access-file=PATH] COMMAND ARGUMENTS...; one error message into out and
   false on every failure, else the command's result. */
PB_BOOL ipc___ExecuteTool(pbVector *argv, pbMessageSink *out, pbSignal *optionalAbortSignal);

PB_EXTERN_C_END
