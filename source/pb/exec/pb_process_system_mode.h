/* System modes: one system domain in tool mode, a low- and a high-priority one in server mode. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

#define PB_PROCESS_SYSTEM_MODE_TOOL ((PB_INT)0)
#define PB_PROCESS_SYSTEM_MODE_SERVER ((PB_INT)1)

#define PB_PROCESS_SYSTEM_MODE_OK(mode) ((mode) >= 0 && (mode) <= 1)

PB_INT pbProcessSystemModeFromString(pbString *pbs);
pbString *pbProcessSystemModeToString(PB_INT mode);

PB_EXTERN_C_END
