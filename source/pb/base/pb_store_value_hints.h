/* Store value hints: the type a store value's text stands for. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB___STORE_VALUE_HINT_NULL ((PB_INT)1)
#define PB___STORE_VALUE_HINT_BOOL ((PB_INT)2)
#define PB___STORE_VALUE_HINT_INT ((PB_INT)4)
#define PB___STORE_VALUE_HINT_REAL ((PB_INT)8)

PB_EXTERN_C_END
