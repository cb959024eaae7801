/* The internal functions of tr_time_sync.h, shared by the library's own files and its tests only. */
#pragma once

#include "tr/tr_time_sync_internal.h"

PB_EXTERN_C_BEGIN

PB___HIDDEN void tr___TimeSyncProcessFunc(pbObj *argument);

PB_BOOL tr___TimeSyncDbgCheck(void);

PB_EXTERN_C_END
