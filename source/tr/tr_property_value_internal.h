/* The internal functions of tr_property_value.h that other libraries bind: the encoded form, for the
   trace output. */
#pragma once

#include "tr/tr_property_value.h"

PB_EXTERN_C_BEGIN

/* The encoded form (new reference, no copy) and its length in bytes, for the trace output. */
pbBuffer *tr___PropertyValueEncode(trPropertyValue *pv);
PB_INT tr___PropertyValueEncodedLength(trPropertyValue *pv);

PB_EXTERN_C_END
