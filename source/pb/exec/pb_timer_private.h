/* The internal functions of pb_timer.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/exec/pb_timer.h"

PB_EXTERN_C_BEGIN

/* A lingering timer keeps its schedule when the timer object is freed. */
void pb___TimerSetLinger(pbTimer *timer, PB_BOOL linger);

void pb___TimerDbgSetTimeNowFunc(pb___TimerDbgTimeNowFunc func);

void pb___TimerDbgSetWaitFunc(pb___TimerDbgWaitFunc func);

PB_EXTERN_C_END
