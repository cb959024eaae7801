/* Configuration task types: the five operations a task carries out on the system configuration. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* Reads the current configuration store and its version; the only type without the write lock. */
#define MAIN_CONFIG_TASK_TYPE_CONFIG ((PB_INT)0)
/* Gathers the configuration from the running objects. */
#define MAIN_CONFIG_TASK_TYPE_GATHER_CONFIG ((PB_INT)1)
/* Applies the task's argument store. */
#define MAIN_CONFIG_TASK_TYPE_SET_CONFIG ((PB_INT)2)
/* Loads the configuration file, migrates it and applies it. */
#define MAIN_CONFIG_TASK_TYPE_LOAD_CONFIG ((PB_INT)3)
/* Saves the current configuration store to the file. */
#define MAIN_CONFIG_TASK_TYPE_SAVE_CONFIG ((PB_INT)4)

#define MAIN_CONFIG_TASK_TYPE_OK(type) ((type) >= 0 && (type) <= 4)

PB_INT mainConfigTaskTypeFromString(pbString *pbs);
pbString *mainConfigTaskTypeToString(PB_INT type);

PB_EXTERN_C_END
