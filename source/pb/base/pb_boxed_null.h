/* The boxed null: one shared instance that stands for "no value" where an object is needed. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedNull pbBoxedNull;

pbBoxedNull *pbBoxedNullCreate(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BOXED_NULL, pbBoxedNull, pbBoxedNull);
