/* The decoding step of the IPC file functions, for the fuzz target: a request payload read by the
   values of one function's row, without a session. */
#pragma once

#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

/* The number of IPC file functions; function indexes run from 0 below it. */
PB_INT res___IpcFileFunctionCount(void);
/* The payload decoded by the function's request values and encoded again in the writer's form, or
   null when the payload is not a request of that function (the handler would not answer). */
pbBuffer *res___IpcFileDecodeRequest(PB_INT function, pbBuffer *payload);

PB_EXTERN_C_END
