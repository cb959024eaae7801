/* Name rules: UPPER_CASE names (sorts, enumerants) and camelCase names (functions, store keys),
   each optionally with the private marker "___". */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

PB_BOOL pbNameUpperCaseOk(pbString *pbs, PB_BOOL allowPrivate);
PB_BOOL pbNameCamelCaseOk(pbString *pbs, PB_BOOL allowPrivate);
PB_BOOL pbNameOk(pbString *pbs, PB_BOOL allowPrivate);
PB_BOOL pbNamePrivate(pbString *pbs);

PB_EXTERN_C_END
