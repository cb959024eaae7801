/* The internal functions of pb_random.h that other libraries' tests bind: the pool's test hooks. */
#pragma once

#include "pb/base/pb_random.h"

PB_EXTERN_C_BEGIN

/* Test hooks: kernel reads since start-up, and bytes left in the pool. */
PB_INT pb___RandomDbgRefills(void);
PB_INT pb___RandomDbgPoolLength(void);

PB_EXTERN_C_END
