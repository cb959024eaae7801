/* Trace property values: filled once, encoded once (a string or store when a backend first writes
   it out), compared by type, then scalar fields, then object. */
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_private.h"

#include <atomic>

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

/* Encoded forms made so far, for the tests. */
std::atomic<PB_INT> encodings{0};

trPropertyValue *propertyValueCreate(PB_INT type, PB_BOOL boolValue, PB_INT intValue, pbObj *value)
{
    trPropertyValue *pv = trPropertyValueCreateObj();
    pv->type = type;
    pv->boolValue = boolValue;
    pv->intValue = intValue;
    pv->value = value ? pbObjRetain(value) : nullptr;
    return pv;
}

pbBuffer *encode(trPropertyValue *pv)
{
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderWriteByte(enc.get(), pv->type);
    switch (pv->type) {
    case TR_PROPERTY_VALUE_TYPE_BOOL: pbEncoderEncodeBool(enc.get(), pv->boolValue); break;
    case TR_PROPERTY_VALUE_TYPE_INT: pbEncoderEncodeInt(enc.get(), pv->intValue); break;
    case TR_PROPERTY_VALUE_TYPE_STRING: pbEncoderEncodeString(enc.get(), pbStringFrom(pv->value)); break;
    case TR_PROPERTY_VALUE_TYPE_BUFFER: pbEncoderEncodeBuffer(enc.get(), pbBufferFrom(pv->value)); break;
    case TR_PROPERTY_VALUE_TYPE_STORE: pbEncoderEncodeStore(enc.get(), pbStoreFrom(pv->value)); break;
    }
    encodings.fetch_add(1, std::memory_order_relaxed);
    return pbEncoderBuffer(enc.get());
}

/* The encoded form, made once, when a backend first asks for it: a large configuration set again
   and again, or the addresses every new connection names, cost nothing while no backend writes
   them out. */
pbBuffer *encoded(trPropertyValue *pv) { return pb::madeOnce(&pv->encoded, [pv] { return encode(pv); }); }

/* Encoding a buffer checks it (whole bytes), so a buffer is encoded where it is given; the other
   types cannot fail and wait for a backend like a string. */
trPropertyValue *encodedNow(trPropertyValue *pv)
{
    encoded(pv);
    return pv;
}

}  // namespace

extern "C" {

trPropertyValue *trPropertyValueCreateBool(PB_BOOL flag)
{
    PB_BOOL value = flag ? PB_TRUE : PB_FALSE;
    return propertyValueCreate(TR_PROPERTY_VALUE_TYPE_BOOL, value, PB_INT_MIN, nullptr);
}

trPropertyValue *trPropertyValueCreateInt(PB_INT value)
{
    return propertyValueCreate(TR_PROPERTY_VALUE_TYPE_INT, PB_FALSE, value, nullptr);
}

trPropertyValue *trPropertyValueCreateString(pbString *value)
{
    PB_ASSERT(value);
    return propertyValueCreate(TR_PROPERTY_VALUE_TYPE_STRING, PB_FALSE, PB_INT_MIN, pbStringObj(value));
}

trPropertyValue *trPropertyValueCreateBuffer(pbBuffer *value)
{
    PB_ASSERT(value);
    return encodedNow(propertyValueCreate(TR_PROPERTY_VALUE_TYPE_BUFFER, PB_FALSE, PB_INT_MIN, pbBufferObj(value)));
}

trPropertyValue *trPropertyValueCreateStore(pbStore *value)
{
    PB_ASSERT(value);
    return propertyValueCreate(TR_PROPERTY_VALUE_TYPE_STORE, PB_FALSE, PB_INT_MIN, pbStoreObj(value));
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
    return pbBufferRetain(encoded(pv));
}

PB_INT tr___PropertyValueEncodedLength(trPropertyValue *pv)
{
    PB_ASSERT(pv);
    return pbBufferLength(encoded(pv));
}

PB_INT tr___PropertyValueDbgEncodings(void) { return encodings.load(std::memory_order_relaxed); }

}  // extern "C"
