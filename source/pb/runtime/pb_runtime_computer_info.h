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

/* The descriptions as the system gives them now (start-up keeps the first reading). */
pbString *pb___RuntimeComputerNameRead(void);
pbString *pb___RuntimeOperatingSystemInfoRead(void);
pbString *pb___RuntimeCpuInfoRead(void);

PB_EXTERN_C_END
