/* The internal functions of tr_property_value.h, shared by the library's own files and its tests only. */
#pragma once

#include "tr/tr_property_value.h"

PB_EXTERN_C_BEGIN

/* The encoded form (new reference, no copy) and its length in bytes, for the trace output. */
pbBuffer *tr___PropertyValueEncode(trPropertyValue *pv);
PB_INT tr___PropertyValueEncodedLength(trPropertyValue *pv);

PB_EXTERN_C_END
