/* The internal functions of pb_process_system.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/exec/pb_process_system.h"

PB_EXTERN_C_BEGIN

PB_INT pb___ProcessSystemMode(void);

PB_EXTERN_C_END
