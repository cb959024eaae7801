/* The internal functions of pb_runtime_variant.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_variant.h"

PB_EXTERN_C_BEGIN

const char *pb___RuntimeVariantIdentifierCstr(PB_INT var);
const char *pb___RuntimeVariantFriendlyNameCstr(PB_INT var);

PB_EXTERN_C_END
