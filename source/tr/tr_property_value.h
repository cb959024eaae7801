/* Trace property values: the immutable typed value of one stream property (bool, integer, string,
   buffer or store), carrying its encoded form made once at creation, so backends and replays write
   the ready bytes however often they receive the value. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "tr/tr_property_value_type.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbStore pbStore;
typedef struct pbString pbString;

typedef struct trPropertyValue trPropertyValue;

trPropertyValue *trPropertyValueCreateBool(PB_BOOL flag);
trPropertyValue *trPropertyValueCreateInt(PB_INT value);
trPropertyValue *trPropertyValueCreateString(pbString *value);
trPropertyValue *trPropertyValueCreateBuffer(pbBuffer *value);
trPropertyValue *trPropertyValueCreateStore(pbStore *value);

PB_INT trPropertyValueType(trPropertyValue *pv);
PB_BOOL trPropertyValueHasBool(trPropertyValue *pv);
PB_BOOL trPropertyValueHasInt(trPropertyValue *pv);
PB_BOOL trPropertyValueHasString(trPropertyValue *pv);
PB_BOOL trPropertyValueHasBuffer(trPropertyValue *pv);
PB_BOOL trPropertyValueHasStore(trPropertyValue *pv);

PB_BOOL trPropertyValueBool(trPropertyValue *pv);
PB_INT trPropertyValueInt(trPropertyValue *pv);
/* The object (new reference) when the type matches, else null. */
pbString *trPropertyValueString(trPropertyValue *pv);
pbBuffer *trPropertyValueBuffer(trPropertyValue *pv);
pbStore *trPropertyValueStore(trPropertyValue *pv);

PB_EXTERN_C_END

PB_TYPE_DECLARE(tr, TR_PROPERTY_VALUE, trPropertyValue, trPropertyValue);
