/* The object layout of pb_enum.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_enum.h"

PB_EXTERN_C_BEGIN

typedef struct pbEnum {
    pbObj obj;
    pbDict *valueByName;  /* string -> boxed integer */
    pbDict *nameByValue;  /* boxed integer -> string */
} pbEnum;

PB_EXTERN_C_END
