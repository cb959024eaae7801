/* The internal functions of pb_runtime.h that the test modules bind. */
#pragma once

#include "pb/runtime/pb_runtime.h"

PB_EXTERN_C_BEGIN

/* The directories another product would have with these runtime flags. */
pb___RuntimePaths *pb___RuntimePathsForProduct(PB_INT flags, pbString *productName);

PB_EXTERN_C_END
