/* The secure networking module's dated configuration migrations: the update functions the update
   table calls, named here for the tests and the fuzz target. Each takes the caller's document
   variable and aborts on a null variable or document. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct csUpdate csUpdate;

PB_EXTERN_C_END
