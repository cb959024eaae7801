/* Store values: the private value object of a store member, a text with an optional type hint
   and the location it was read from. Callers of the store see only texts and typed readings. */
#pragma once

#include "pb/base/pb_store_value_hints.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbLocation pbLocation;

typedef struct pb___StoreVal pb___StoreVal;

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB___STORE_VALUE, pb___StoreValue, pb___StoreVal);
