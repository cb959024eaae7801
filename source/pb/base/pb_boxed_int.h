/* Boxed integers: a signed 64-bit value as an object (vector items, dictionary keys and values). */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedInt pbBoxedInt;

pbBoxedInt *pbBoxedIntCreate(PB_INT value);
PB_INT pbBoxedIntValue(pbBoxedInt *boxed);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BOXED_INT, pbBoxedInt, pbBoxedInt);
