/* The internal function of pb_process.h that other libraries bind: their blocking waits refuse a
   process-domain thread. */
#pragma once

#include "pb/exec/pb_process.h"

PB_EXTERN_C_BEGIN

/* Whether the calling thread is a process-domain thread, where blocking is refused. */
PB_BOOL pb___ProcessInProcess(void);

PB_EXTERN_C_END
