/* Boxed uniques: identity tokens; each is equal only to itself. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedUnique pbBoxedUnique;

pbBoxedUnique *pbBoxedUniqueCreate(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BOXED_UNIQUE, pbBoxedUnique, pbBoxedUnique);
