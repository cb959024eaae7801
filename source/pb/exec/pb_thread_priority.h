/* Thread priorities: seven levels, mapped onto the system's real-time range where permitted. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

#define PB_THREAD_PRIORITY_IDLE ((PB_INT)0)
#define PB_THREAD_PRIORITY_LOWEST ((PB_INT)1)
#define PB_THREAD_PRIORITY_LOW ((PB_INT)2)
#define PB_THREAD_PRIORITY_NORMAL ((PB_INT)3)
#define PB_THREAD_PRIORITY_HIGH ((PB_INT)4)
#define PB_THREAD_PRIORITY_HIGHEST ((PB_INT)5)
#define PB_THREAD_PRIORITY_CRITICAL ((PB_INT)6)

#define PB_THREAD_PRIORITY_OK(prio) ((prio) >= 0 && (prio) <= 6)

/* The value an enumerant name (or a defined value written as a number) names, else -1. */
PB_INT pbThreadPriorityFromString(pbString *pbs);
pbString *pbThreadPriorityToString(PB_INT prio);

PB_EXTERN_C_END
