/* The internal functions of pb_runtime_hardware.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_hardware.h"

PB_EXTERN_C_BEGIN

const char *pb___RuntimeHardwareIdentifierCstr(PB_INT hw);
const char *pb___RuntimeHardwareFriendlyNameCstr(PB_INT hw);

PB_EXTERN_C_END
