/* Trace property values: filled once, encoded once, compared by type, then scalar fields, then object. */
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_private.h"

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"

namespace {

template <class T>
PB_INT order(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

void propertyValueFree(pbObj *obj)
{
    auto *pv = (trPropertyValue *)obj;
    if (pv->value) pbObjRelease(pv->value);
    if (pv->encoded) pbBufferRelease(pv->encoded);
}

/* The encoded form takes no part: it follows from the fields. */
PB_INT propertyValueCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (trPropertyValue *)objA, *b = (trPropertyValue *)objB;
    if (PB_INT r = order(a->type, b->type)) return r;
    if (PB_INT r = order(a->boolValue, b->boolValue)) return r;
    if (PB_INT r = order(a->intValue, b->intValue)) return r;
    if (!a->value || !b->value) return order(a->value != nullptr, b->value != nullptr);
    return pbObjCompare(a->value, b->value);
}

}  // namespace

PB_TYPE_DEFINE(tr, TR_PROPERTY_VALUE, trPropertyValue, trPropertyValue, propertyValueFree,
               propertyValueCompare, nullptr);

namespace {

/* A new value of type with its fields, encoded by writeValue after the type byte. */
template <class Write>
trPropertyValue *propertyValueCreate(PB_INT type, PB_BOOL boolValue, PB_INT intValue, pbObj *value,
                                     Write writeValue)
{
    auto pv = pb::adopt(trPropertyValueCreateObj());
    pv->type = type;
    pv->boolValue = boolValue;
    pv->intValue = intValue;
    pv->value = value ? pbObjRetain(value) : nullptr;
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderWriteByte(enc.get(), type);
    writeValue(enc.get());
    pv->encoded = pbEncoderBuffer(enc.get());
    return pv.release();
}

}  // namespace

extern "C" {

trPropertyValue *trPropertyValueCreateBool(PB_BOOL flag)
{
    PB_BOOL value = flag ? PB_TRUE : PB_FALSE;
    return propertyValueCreate(TR_PROPERTY_VALUE_TYPE_BOOL, value, PB_INT_MIN, nullptr,
                               [&](pbEncoder *enc) { pbEncoderEncodeBool(enc, value); });
}

trPropertyValue *trPropertyValueCreateInt(PB_INT value)
{
    return propertyValueCreate(TR_PROPERTY_VALUE_TYPE_INT, PB_FALSE, value, nullptr,
                               [&](pbEncoder *enc) { pbEncoderEncodeInt(enc, value); });
}

trPropertyValue *trPropertyValueCreateString(pbString *value)
{
    PB_ASSERT(value);
    return propertyValueCreate(TR_PROPERTY_VALUE_TYPE_STRING, PB_FALSE, PB_INT_MIN, pbStringObj(value),
                               [&](pbEncoder *enc) { pbEncoderEncodeString(enc, value); });
}

trPropertyValue *trPropertyValueCreateBuffer(pbBuffer *value)
{
    PB_ASSERT(value);
    return propertyValueCreate(TR_PROPERTY_VALUE_TYPE_BUFFER, PB_FALSE, PB_INT_MIN, pbBufferObj(value),
                               [&](pbEncoder *enc) { pbEncoderEncodeBuffer(enc, value); });
}

trPropertyValue *trPropertyValueCreateStore(pbStore *value)
{
    PB_ASSERT(value);
    return propertyValueCreate(TR_PROPERTY_VALUE_TYPE_STORE, PB_FALSE, PB_INT_MIN, pbStoreObj(value),
                               [&](pbEncoder *enc) { pbEncoderEncodeStore(enc, value); });
}

PB_INT trPropertyValueType(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->type;
}

PB_BOOL trPropertyValueHasBool(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->type == TR_PROPERTY_VALUE_TYPE_BOOL;
}

PB_BOOL trPropertyValueHasInt(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->type == TR_PROPERTY_VALUE_TYPE_INT;
}

PB_BOOL trPropertyValueHasString(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->type == TR_PROPERTY_VALUE_TYPE_STRING;
}

PB_BOOL trPropertyValueHasBuffer(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->type == TR_PROPERTY_VALUE_TYPE_BUFFER;
}

PB_BOOL trPropertyValueHasStore(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->type == TR_PROPERTY_VALUE_TYPE_STORE;
}

PB_BOOL trPropertyValueBool(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->boolValue;
}

PB_INT trPropertyValueInt(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->intValue;
}

pbString *trPropertyValueString(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->type == TR_PROPERTY_VALUE_TYPE_STRING ? pbStringRetain(pbStringFrom(pv->value)) : nullptr;
}

pbBuffer *trPropertyValueBuffer(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->type == TR_PROPERTY_VALUE_TYPE_BUFFER ? pbBufferRetain(pbBufferFrom(pv->value)) : nullptr;
}

pbStore *trPropertyValueStore(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pv->type == TR_PROPERTY_VALUE_TYPE_STORE ? pbStoreRetain(pbStoreFrom(pv->value)) : nullptr;
}

pbBuffer *tr___PropertyValueEncode(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pbBufferRetain(pv->encoded);
}

PB_INT tr___PropertyValueEncodedLength(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pbBufferLength(pv->encoded);
}

}  // extern "C"
