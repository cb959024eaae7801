/* Status items. Compare orders by type, then the bool, the int and the object value, so items of
   different types never compare equal. */
#include "cs/status/cs_status_item.h"

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "rfc/base/rfc_base.h"
#include "tr/tr_property_value.h"

// Carries one typed status value and converts it to and from its store form and to a trace
// property value. A bool or an int sits in the item itself, while a string, store or buffer is a
// retained object in objValue. The creators go through create(), which gives the unused fields
// fixed values, and nothing changes an item once its creator has returned, so it can be read
// without a lock. Writing puts the type's name and the value into a store; restoring reads the
// name first, as it decides how the value is read.
struct csStatusItem {
    pbObj obj;
    PB_INT type;
    PB_BOOL boolValue;
    PB_INT intValue;
    pbObj *objValue;
};

namespace {

void statusItemFree(pbObj *obj)
{
    csStatusItem *item = csStatusItemFrom(obj);
    if (item->objValue) pbObjRelease(item->objValue);
}

// Compares instead of subtracting, because a difference such as PB_INT_MIN - 1 would overflow.
template <class T>
PB_INT order(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

PB_INT statusItemCompare(pbObj *objA, pbObj *objB)
{
    csStatusItem *a = csStatusItemFrom(objA);
    csStatusItem *b = csStatusItemFrom(objB);
    // The first field that differs decides. For int items 3 and 7 the types and bools are equal,
    // and 3 < 7 gives -1; for two string items the ints are both PB_INT_MIN, so the comparison
    // reaches the objects.
    if (PB_INT c = order(a->type, b->type)) return c;
    if (PB_INT c = order(a->boolValue, b->boolValue)) return c;
    if (PB_INT c = order(a->intValue, b->intValue)) return c;
    // Bool and int items have no object, so two of them that got this far give 0. If just one side
    // had an object, the side without it would come first.
    if (!a->objValue || !b->objValue) return order(a->objValue != nullptr, b->objValue != nullptr);
    return pbObjCompare(a->objValue, b->objValue);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_STATUS_ITEM, csStatusItem, csStatusItem, statusItemFree, statusItemCompare, nullptr);

namespace {

csStatusItem *create(PB_INT type, pbObj *value)
{
    csStatusItem *item = csStatusItemCreateObj();
    item->type = type;
    // Items of other types keep this value, so the int never makes two of them differ, and
    // csStatusItemIntValue returns it for them.
    item->intValue = PB_INT_MIN;
    // The item holds its own reference, which statusItemFree gives back.
    if (value) item->objValue = pbObjRetain(value);
    return item;
}

// Gives the caller a reference of its own, or null when the item has another type. For a matching
// type the object is there, since the string, store and buffer creators assert their value.
pbObj *valueOf(csStatusItem *item, PB_INT type)
{
    PB_ASSERT(item);
    return item->type == type ? pbObjRetain(item->objValue) : nullptr;
}

// Expects a known type: whatever matches no case is read as a buffer, so csStatusItemRestore turns
// unknown names away first.
csStatusItem *restoreValue(pbStore *store, PB_INT type)
{
    switch (type) {
    case CS_STATUS_ITEM_TYPE_BOOL: {
        // Left unset on purpose of the look-up below: it is read only when that call reports
        // success.
        PB_BOOL value;
        return pbStoreValueBoolCstr(store, &value, "value", -1) ? csStatusItemCreateBool(value) : nullptr;
    }
    case CS_STATUS_ITEM_TYPE_INT: {
        PB_INT value;
        return pbStoreValueIntCstr(store, &value, "value", -1) ? csStatusItemCreateInt(value) : nullptr;
    }
    case CS_STATUS_ITEM_TYPE_STRING: {
        auto value = pb::adopt(pbStoreValueCstr(store, "value", -1));
        return value ? csStatusItemCreateString(value.get()) : nullptr;
    }
    case CS_STATUS_ITEM_TYPE_STORE: {
        auto value = pb::adopt(pbStoreStoreCstr(store, "value", -1));
        return value ? csStatusItemCreateStore(value.get()) : nullptr;
    }
    default: {
        auto text = pb::adopt(pbStoreValueCstr(store, "value", -1));
        if (!text) return nullptr;
        // Text that can't be decoded gives null and so no item; bad stored data does not abort.
        auto value = pb::adopt(rfcBaseTryDecodeString(text.get(), RFC_BASE_ENCODING_BASE64));
        return value ? csStatusItemCreateBuffer(value.get()) : nullptr;
    }
    }
}

}  // namespace

extern "C" {

csStatusItem *csStatusItemCreateBool(PB_BOOL value)
{
    csStatusItem *item = create(CS_STATUS_ITEM_TYPE_BOOL, nullptr);
    // Reduced to two values so that items made from 1 and from 2 compare equal and are stored
    // alike.
    item->boolValue = value ? PB_TRUE : PB_FALSE;
    return item;
}

// The whole range is allowed, PB_INT_MIN included. As other types report that number too,
// csStatusItemHasIntValue is what tells them apart.
csStatusItem *csStatusItemCreateInt(PB_INT value)
{
    csStatusItem *item = create(CS_STATUS_ITEM_TYPE_INT, nullptr);
    item->intValue = value;
    return item;
}

csStatusItem *csStatusItemCreateString(pbString *value)
{
    // Aborting on null here lets the readers, the store form and the trace conversion use objValue
    // without checking it.
    PB_ASSERT(value);
    return create(CS_STATUS_ITEM_TYPE_STRING, pbStringObj(value));
}

csStatusItem *csStatusItemCreateStore(pbStore *value)
{
    PB_ASSERT(value);
    return create(CS_STATUS_ITEM_TYPE_STORE, pbStoreObj(value));
}

csStatusItem *csStatusItemCreateBuffer(pbBuffer *value)
{
    PB_ASSERT(value);
    return create(CS_STATUS_ITEM_TYPE_BUFFER, pbBufferObj(value));
}

PB_INT csStatusItemType(csStatusItem *item)
{
    PB_ASSERT(item);
    return item->type;
}

// Does not check the type: an item that holds no bool gives its unused field, so
// csStatusItemHasBoolValue should be asked first.
PB_BOOL csStatusItemBoolValue(csStatusItem *item)
{
    PB_ASSERT(item);
    return item->boolValue;
}

PB_BOOL csStatusItemHasBoolValue(csStatusItem *item) { return csStatusItemType(item) == CS_STATUS_ITEM_TYPE_BOOL; }

PB_INT csStatusItemIntValue(csStatusItem *item)
{
    PB_ASSERT(item);
    return item->intValue;
}

PB_BOOL csStatusItemHasIntValue(csStatusItem *item) { return csStatusItemType(item) == CS_STATUS_ITEM_TYPE_INT; }

// The result belongs to the caller, who must release it; it is null for an item of another type.
pbString *csStatusItemStringValue(csStatusItem *item)
{
    return pbStringFrom(valueOf(item, CS_STATUS_ITEM_TYPE_STRING));
}

PB_BOOL csStatusItemHasStringValue(csStatusItem *item)
{
    return csStatusItemType(item) == CS_STATUS_ITEM_TYPE_STRING;
}

pbStore *csStatusItemStoreValue(csStatusItem *item) { return pbStoreFrom(valueOf(item, CS_STATUS_ITEM_TYPE_STORE)); }

PB_BOOL csStatusItemHasStoreValue(csStatusItem *item) { return csStatusItemType(item) == CS_STATUS_ITEM_TYPE_STORE; }

pbBuffer *csStatusItemBufferValue(csStatusItem *item)
{
    return pbBufferFrom(valueOf(item, CS_STATUS_ITEM_TYPE_BUFFER));
}

PB_BOOL csStatusItemHasBufferValue(csStatusItem *item)
{
    return csStatusItemType(item) == CS_STATUS_ITEM_TYPE_BUFFER;
}

// The keys "type" and "value" are the ones csStatusItemRestore reads, so both functions must
// change together. An int item of 42 gets the int type's name under the first and 42 under the
// second.
pbStore *csStatusItemStore(csStatusItem *item)
{
    PB_ASSERT(item);
    auto store = pb::adopt(pbStoreCreate());
    auto typeName = pb::adopt(csStatusItemTypeToString(item->type));
    pbStoreSetValueCstr(store.ptr(), "type", -1, typeName.get());
    switch (item->type) {
    case CS_STATUS_ITEM_TYPE_BOOL: pbStoreSetValueBoolCstr(store.ptr(), "value", -1, item->boolValue); break;
    case CS_STATUS_ITEM_TYPE_INT: pbStoreSetValueIntCstr(store.ptr(), "value", -1, item->intValue); break;
    case CS_STATUS_ITEM_TYPE_STRING:
        // The object is only lent to the call, so unlike in csStatusItemStringValue no reference
        // is taken or released.
        pbStoreSetValueCstr(store.ptr(), "value", -1, pbStringFrom(item->objValue));
        break;
    case CS_STATUS_ITEM_TYPE_STORE: pbStoreSetStoreCstr(store.ptr(), "value", -1, pbStoreFrom(item->objValue)); break;
    default: {
        // A buffer is written as Base64 text: the two bytes 1 and 2 become "AQI=", which
        // restoreValue decodes again.
        auto text = pb::adopt(rfcBaseEncodeToString(pbBufferFrom(item->objValue), RFC_BASE_ENCODING_BASE64));
        pbStoreSetValueCstr(store.ptr(), "value", -1, text.get());
    }
    }
    return store.release();
}

// Null stands for a missing type, an unknown type name, and a value that is missing or unreadable
// for its type. Only a null store aborts.
csStatusItem *csStatusItemRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto typeName = pb::adopt(pbStoreValueCstr(store, "type", -1));
    if (!typeName) return nullptr;
    PB_INT type = csStatusItemTypeFromString(typeName.get());
    // A negative type means that the name is not known; it must not reach restoreValue, which
    // would take it for a buffer.
    return type < 0 ? nullptr : restoreValue(store, type);
}

trPropertyValue *csStatusItemToTrPropertyValue(csStatusItem *item)
{
    PB_ASSERT(item);
    switch (item->type) {
    case CS_STATUS_ITEM_TYPE_BOOL: return trPropertyValueCreateBool(item->boolValue);
    case CS_STATUS_ITEM_TYPE_INT: return trPropertyValueCreateInt(item->intValue);
    case CS_STATUS_ITEM_TYPE_STRING: return trPropertyValueCreateString(pbStringFrom(item->objValue));
    case CS_STATUS_ITEM_TYPE_STORE: return trPropertyValueCreateStore(pbStoreFrom(item->objValue));
    // Buffers are the default case, as in csStatusItemStore and restoreValue. A new type needs a
    // case of its own in all three, or its value would be handled as a buffer.
    default: return trPropertyValueCreateBuffer(pbBufferFrom(item->objValue));
    }
}

}  // extern "C"
