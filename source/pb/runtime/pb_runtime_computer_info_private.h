/* The internal functions of pb_runtime_computer_info.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_computer_info.h"

PB_EXTERN_C_BEGIN

/* The descriptions as the system gives them now (start-up keeps the first reading). */
pbString *pb___RuntimeComputerNameRead(void);
pbString *pb___RuntimeOperatingSystemInfoRead(void);
pbString *pb___RuntimeCpuInfoRead(void);

PB_EXTERN_C_END
