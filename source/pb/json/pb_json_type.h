/* JSON value types: the seven kinds of node in a JSON document. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_JSON_TYPE_NULL ((PB_INT)0)
#define PB_JSON_TYPE_FALSE ((PB_INT)1)
#define PB_JSON_TYPE_TRUE ((PB_INT)2)
#define PB_JSON_TYPE_NUMBER ((PB_INT)3)
#define PB_JSON_TYPE_STRING ((PB_INT)4)
#define PB_JSON_TYPE_OBJECT ((PB_INT)5)
#define PB_JSON_TYPE_ARRAY ((PB_INT)6)

#define PB_JSON_TYPE_OK(tp) ((tp) >= 0 && (tp) <= 6)

/* The type a name (or a number naming a type) stands for, or -1. */
PB_INT pbJsonTypeFromString(pbString *pbs);
pbString *pbJsonTypeToString(PB_INT tp);

PB_EXTERN_C_END
