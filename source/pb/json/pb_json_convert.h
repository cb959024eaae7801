/* Conversion between stores and JSON values: a store becomes an object (an array with the array
   hint), hints and locations carried along; an object or array becomes a store, members whose
   names are no store address left out. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/json/pb_json_value.h"

PB_EXTERN_C_BEGIN

pbJsonValue *pbJsonConvertFromStore(pbStore *store);
/* value must be an object or an array. */
pbStore *pbJsonConvertToStore(pbJsonValue *value);

PB_EXTERN_C_END
