/* Process priorities: which system domain a process created by pbProcessCreate runs in. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

#define PB_PROCESS_PRIORITY_LOW ((PB_INT)0)
#define PB_PROCESS_PRIORITY_HIGH ((PB_INT)1)

#define PB_PROCESS_PRIORITY_OK(priority) ((priority) >= 0 && (priority) <= 1)

PB_INT pbProcessPriorityFromString(pbString *pbs);
pbString *pbProcessPriorityToString(PB_INT priority);

PB_EXTERN_C_END
