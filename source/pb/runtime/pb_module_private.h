/* The internal functions of pb_module.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

PB_BOOL pb___ModuleCheckCompatibility(pb___Module *module);

PB_EXTERN_C_END
