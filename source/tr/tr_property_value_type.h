/* Types of trace property values: the five kinds of value a stream property can hold. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define TR_PROPERTY_VALUE_TYPE_BOOL ((PB_INT)0)
#define TR_PROPERTY_VALUE_TYPE_INT ((PB_INT)1)
#define TR_PROPERTY_VALUE_TYPE_STRING ((PB_INT)2)
#define TR_PROPERTY_VALUE_TYPE_BUFFER ((PB_INT)3)
#define TR_PROPERTY_VALUE_TYPE_STORE ((PB_INT)4)

#define TR_PROPERTY_VALUE_TYPE_OK(pvt) ((pvt) >= 0 && (pvt) <= 4)

/* The type a name (or a number naming a type) stands for, or -1. */
PB_INT trPropertyValueTypeFromString(pbString *pbs);
pbString *trPropertyValueTypeToString(PB_INT pvt);

PB_EXTERN_C_END
