/* The internal functions of cs_scheduler_options.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/scheduler/cs_scheduler_options.h"

PB_EXTERN_C_BEGIN

/* The slot length the options give. */
PB___HIDDEN PB_INT cs___SchedulerOptionsSlotLength(struct csSchedulerOptions *options);

PB_EXTERN_C_END
