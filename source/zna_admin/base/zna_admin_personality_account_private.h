/* The tool's sub-commands for the administration account and the SSH daemon. */
#pragma once

#include "pb/base/pb_tool_switch.h"

PB_EXTERN_C_BEGIN

/* "user": --username NAME [--password TEXT] [--enable] [--disable]; false exactly when an error
   was written. */
PB_BOOL znaAdmin___ModulePersonalityUser(pbVector *argv, pbMessageSink *out, pbSignal *argument);
/* "ssh": the service state and the listen configuration, written back unchanged; its arguments
   are not looked at. False exactly when an error was written. */
PB_BOOL znaAdmin___ModulePersonalitySsh(pbVector *argv, pbMessageSink *out, pbSignal *argument);

PB_EXTERN_C_END
