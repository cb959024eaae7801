/* The internal functions of pb_store_value_hints.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_store_value_hints.h"

PB_EXTERN_C_BEGIN

/* The four low bits. */
PB_INT pb___StoreValueHintsNormalize(PB_INT hints);
PB_INT pb___StoreValueHintsFromString(pbString *pbs);
pbString *pb___StoreValueHintsToString(PB_INT hints);

PB_EXTERN_C_END
