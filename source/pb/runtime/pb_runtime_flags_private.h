/* The internal functions of pb_runtime_flags.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_flags.h"

PB_EXTERN_C_BEGIN

/* Set by runtime start-up and shutdown. */
void pb___RuntimeFlagsSet(PB_INT flags);

PB_EXTERN_C_END
