/* Boxed reals: a 64-bit IEEE 754 value as an object. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedReal pbBoxedReal;

pbBoxedReal *pbBoxedRealCreate(PB_REAL value);
PB_REAL pbBoxedRealValue(pbBoxedReal *boxed);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BOXED_REAL, pbBoxedReal, pbBoxedReal);
