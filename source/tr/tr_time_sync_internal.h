/* The internal functions of tr_time_sync.h that other libraries' tests bind: the clocks' test
   hook. */
#pragma once

#include "tr/tr_time_sync.h"

PB_EXTERN_C_BEGIN

void tr___TimeSyncDbgSetClocks(tr___TimeSyncDbgTimestampFunc timestampFunc, tr___TimeSyncDbgTimeNowFunc timeNowFunc,
                               tr___TimeSyncDbgUtcOffsetFunc utcOffsetFunc);

PB_EXTERN_C_END
