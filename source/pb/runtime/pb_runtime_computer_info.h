/* The computer the runtime runs on: host name, kernel and distribution, processor. Read once at
   start-up and never refreshed. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

/* The retained text, or null when unknown. */
pbString *pbRuntimeComputerName(void);
pbString *pbRuntimeOperatingSystemInfo(void);
pbString *pbRuntimeCpuInfo(void);
PB_BOOL pbRuntimeHasComputerName(void);
PB_BOOL pbRuntimeHasOperatingSystemInfo(void);
PB_BOOL pbRuntimeHasCpuInfo(void);

PB_EXTERN_C_END
