/* Stores: the member table and the managed item list, the exact address rule of managed arrays,
   the conversions between them, copy on write and compare. */
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_store_value_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"

// A store maps addresses to members, each a value object or a nested store, and keeps them in one
// of two forms. The keyed form is a dict from address to member; the managed form is a plain list
// whose addresses are computed from position and length. Reads go through memberOf or memberAt and
// work on either form. Member writes first make the store private to the caller. Setting or
// deleting by address turns a managed store into a keyed one, and inserting by position turns a
// keyed one into a managed one.
PB_TYPE_CREATE_DECLARE(pbStore, pbStore);

namespace {

// One reference is kept here from startup to shutdown, so a store that pbStoreCreate hands out is
// shared from the start and the caller's first write goes to a copy.
pbStore *sharedEmpty = nullptr;
pbStore *sharedEmptyArray = nullptr;

pbObj *asObj(pbLocation *location) { return reinterpret_cast<pbObj *>(location); }

// This hint decides which pointer is set: items when it is on, members when it is off. Changing
// the hint without converting the entries would make readers follow a null pointer.
bool isManaged(const pbStore *s) { return (s->hints & PB_STORE_HINT_ARRAY_MANAGED) != 0; }

bool isStore(pbObj *member) { return member->sort == &pb___sort_PB_STORE; }

pbStore *storeFresh(PB_INT hints, pbDict *members, pbVector *items)
{
    // Takes over the caller's references to members and items without retaining them, so a caller
    // that shares a container must retain it first, as pbStoreCreateFrom does.
    auto *s = pbStoreCreateObj();
    s->hints = pbStoreHintsNormalize(hints);
    s->members = members;
    s->items = items;
    return s;
}

PB_INT entries(const pbStore *s) { return isManaged(s) ? pbVectorLength(s->items) : pbDictLength(s->members); }

/* Digits of the highest position of an array of n entries: the width of every address in it. */
PB_INT addressWidth(PB_INT n)
{
    PB_INT width = 1;
    // Counts from n - 1 because positions start at 0: 10 entries end at 9 and need one digit, 11
    // end at 10 and need two. An empty array gives 1.
    for (PB_INT rest = n - 1; rest >= 10; rest /= 10) width++;
    return width;
}

pbString *addressOf(PB_INT pos, PB_INT n)
{
    PB_CHAR digits[20];
    const PB_INT width = addressWidth(n);
    // Fills from the right, so short numbers get leading zeros: position 7 in an array of 12 gives
    // "07". Without the padding "10" would sort before "2" and the keyed form would lose the list
    // order.
    for (PB_INT i = width - 1; i >= 0; i--, pos /= 10) digits[i] = (PB_CHAR)('0' + pos % 10);
    return pbStringCreateFromCharsCopy(digits, width);
}

/* The position an address names in a managed array, or -1. Only the canonical form counts: as
   many digits as the highest position has, zero-padded. */
PB_INT positionOf(pbStore *s, pbString *address)
{
    const PB_INT n = pbVectorLength(s->items);
    if (n == 0) return -1;
    const PB_INT length = pbStringLength(address);
    // With 12 entries "07" names position 7, while "7" and "007" name nothing. An address can
    // therefore stop matching when the array grows from 10 to 11 entries and the width changes.
    if (length != addressWidth(n)) return -1;
    const PB_CHAR *chars = pbStringBacking(address);
    PB_INT pos = 0;
    for (PB_INT i = 0; i < length; i++) {
        if (chars[i] < '0' || chars[i] > '9') return -1;
        pos = pos * 10 + (chars[i] - '0');
    }
    // The right width can still be out of range: "12" in an array of 12 parses but names no entry.
    return pos < n ? pos : -1;
}

/* The member at an address, borrowed, or null. */
pbObj *memberOf(pbStore *store, pbString *address)
{
    PB_ASSERT(store);
    PB_ASSERT(address);
    PB_ASSERT(pbStoreAddressOk( address ));
    if (isManaged(store)) {
        const PB_INT pos = positionOf(store, address);
        return pos >= 0 ? pbVectorBacking(store->items)[pos] : nullptr;
    }
    const PB_INT idx = pbDictIndexOfStringKey(store->members, address);
    return idx >= 0 ? store->members->items[idx].val : nullptr;
}

pbObj *memberAt(pbStore *store, PB_INT idx)
{
    PB_ASSERT(store);
    PB_ASSERT(idx >= 0 && idx < entries(store));
    return isManaged(store) ? pbVectorBacking(store->items)[idx] : store->members->items[idx].val;
}

pb___StoreVal *valueOf(pbObj *member)
{
    // A member that is not a store is taken to be a value object, so a container must hold no
    // third kind. Null passes through, which lets callers apply this straight to the result of
    // memberOf.
    return member && !isStore(member) ? (pb___StoreVal *)member : nullptr;
}

void makePrivate(pbStore **store)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    // Replaces *store by a copy if others hold it too, so pointers read from *store before this
    // call may belong to the old object.
    pb::makePrivate(store, pbStoreCreateFrom);
}

/* The entries under their computed addresses, which sort in list order. */
void toUnmanaged(pbStore *s)
{
    const PB_INT n = pbVectorLength(s->items);
    auto keys = pb::adopt(pbVectorCreate());
    for (PB_INT i = 0; i < n; i++) {
        auto address = pb::adopt(addressOf(i, n));
        pbVectorAppendObj(keys.ptr(), &address->obj);
    }
    s->members = pbDictCreateWithKeysAndValues(keys.get(), s->items);
    pbVectorRelease(s->items);
    s->items = nullptr;
    s->hints = PB_STORE_HINT_ARRAY;
}

/* The entries in address order; the addresses are dropped. */
void toManaged(pbStore *s)
{
    s->items = pbDictValuesVector(s->members);
    pbDictRelease(s->members);
    s->members = nullptr;
    s->hints = PB_STORE_HINT_ARRAY | PB_STORE_HINT_ARRAY_MANAGED;
}

void setMember(pbStore **store, pbString *address, pbObj *member)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    PB_ASSERT(address);
    PB_ASSERT(pbStoreAddressOk( address ));
    PB_ASSERT(member);
    makePrivate(store);
    // An address may name no position, such as "x", and a list has no place for it. The keyed form
    // is used from here on, even if the address exists; the store stays an array by hint but is no
    // longer managed.
    if (isManaged(*store)) toUnmanaged(*store);
    pbDictSetStringKey(&(*store)->members, address, member);
}

void setMemberAt(pbStore **store, PB_INT idx, pbObj *member)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    PB_ASSERT(member);
    if (isManaged(*store)) {
        // The list accepts one position past its last entry, and -1, which go to pbVectorSetObjAt
        // as they are. A keyed store takes existing positions alone, since a new entry would need
        // an address.
        PB_ASSERT(idx >= -1 && idx <= pbVectorLength((*store)->items));
        makePrivate(store);
        pbVectorSetObjAt(&(*store)->items, idx, member);
        return;
    }
    PB_ASSERT(idx >= 0 && idx < pbDictLength((*store)->members));
    makePrivate(store);
    pbDictSetValueAt(&(*store)->members, idx, member);
}

void insertMember(pbStore **store, PB_INT idx, pbObj *member)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    PB_ASSERT(member);
    PB_ASSERT(idx >= 0 && idx <= entries(*store));
    makePrivate(store);
    // This applies to a keyed store that was not an array as well: inserting at 1 into one with
    // keys "a" and "c" drops both keys and leaves three entries addressed "0", "1" and "2".
    if (!isManaged(*store)) toManaged(*store);
    pbVectorInsertObj(&(*store)->items, idx, member);
}

PB_INT compareObjs(pbObj *a, pbObj *b)
{
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    return pbObjCompare(a, b);
}

void storeFree(pbObj *obj)
{
    auto *s = (pbStore *)obj;
    if (s->members) pbDictRelease(s->members);
    if (s->items) pbVectorRelease(s->items);
    if (s->location) pbObjRelease(asObj(s->location));
    s->members = nullptr;
    s->items = nullptr;
    s->location = nullptr;
}

PB_INT storeCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (pbStore *)objA, *b = (pbStore *)objB;
    // Hints come first, so a managed array and a keyed one with the same entries differ. Equal
    // hints mean the same form, so below either the dicts or the lists are compared and the other
    // pair is null.
    if (a->hints != b->hints) return a->hints < b->hints ? -1 : 1;
    if (PB_INT r = compareObjs((pbObj *)a->members, (pbObj *)b->members)) return r;
    if (PB_INT r = compareObjs((pbObj *)a->items, (pbObj *)b->items)) return r;
    return compareObjs(asObj(a->location), asObj(b->location));
}

pbObj *valueMember(pb___StoreVal *value) { return &value->obj; }

template <class Make>
void setTyped(pbStore **store, pbString *address, Make make)
{
    // The new value's first reference belongs to this function and ends with it; the container
    // holds its own.
    auto value = pb::adopt(make());
    setMember(store, address, valueMember(value.get()));
}

template <class Make>
void setTypedAt(pbStore **store, PB_INT idx, Make make)
{
    auto value = pb::adopt(make());
    setMemberAt(store, idx, valueMember(value.get()));
}

template <class Make>
void insertTyped(pbStore **store, PB_INT idx, Make make)
{
    auto value = pb::adopt(make());
    insertMember(store, idx, valueMember(value.get()));
}

PB_INT lengthOf(pbStore **store)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    return entries(*store);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_STORE, pbStore, pbStore, storeFree, storeCompare, nullptr);

extern "C" {

void pb___StoreStartup(void)
{
    // Has to run before pbStoreCreate and pbStoreCreateArray, which assert that these objects
    // exist.
    sharedEmpty = storeFresh(0, pbDictCreate(), nullptr);
    sharedEmptyArray = storeFresh(PB_STORE_HINT_ARRAY | PB_STORE_HINT_ARRAY_MANAGED, nullptr, pbVectorCreate());
}

void pb___StoreShutdown(void)
{
    pbStoreRelease(sharedEmpty);
    pbStoreRelease(sharedEmptyArray);
    sharedEmpty = nullptr;
    sharedEmptyArray = nullptr;
}

/* Whole-store operations. */

pbStore *pbStoreCreate(void)
{
    PB_ASSERT(sharedEmpty);
    return pbStoreRetain(sharedEmpty);
}

pbStore *pbStoreCreateArray(void)
{
    PB_ASSERT(sharedEmptyArray);
    return pbStoreRetain(sharedEmptyArray);
}

pbStore *pbStoreCreateWithHints(PB_INT hints)
{
    hints = pbStoreHintsNormalize(hints);
    // The normalized hints choose the container, so the hint and the pointer that is set agree
    // from the start. Each call builds a new store, unlike the two functions above.
    if (hints & PB_STORE_HINT_ARRAY_MANAGED) return storeFresh(hints, nullptr, pbVectorCreate());
    return storeFresh(hints, pbDictCreate(), nullptr);
}

pbStore *pbStoreCreateFrom(pbStore *source)
{
    PB_ASSERT(source);
    // A shallow copy: both stores share the container and the members in it by reference. Later
    // writes pass the address of the container pointer, so that the container can be replaced in
    // turn.
    pbStore *s = storeFresh(source->hints, source->members ? pbDictRetain(source->members) : nullptr,
                            source->items ? pbVectorRetain(source->items) : nullptr);
    if (source->location) s->location = (pbLocation *)pbObjRetain(asObj(source->location));
    return s;
}

pbStore *pb___StoreCreateUse(PB_INT hints, pbDict *members, pbVector *items)
{
    hints = pbStoreHintsNormalize(hints);
    if (hints & PB_STORE_HINT_ARRAY_MANAGED) {
        // The container must fit the normalized hints, and the caller's reference to it passes to
        // the store.
        PB_ASSERT(items && !members);
    } else {
        PB_ASSERT(members && !items);
    }
    return storeFresh(hints, members, items);
}

PB_INT pbStoreHints(pbStore *store)
{
    PB_ASSERT(store);
    return store->hints;
}

void pbStoreSetHints(pbStore **store, PB_INT hints)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    hints = pbStoreHintsNormalize(hints);
    if (hints == (*store)->hints) return;
    makePrivate(store);
    const bool managed = (hints & PB_STORE_HINT_ARRAY_MANAGED) != 0;
    // Both conversions set hints of their own, so the requested value is written after them.
    // Clearing the hints of a managed array of three keeps its entries under "0", "1" and "2".
    if (managed && !isManaged(*store)) toManaged(*store);
    if (!managed && isManaged(*store)) toUnmanaged(*store);
    (*store)->hints = hints;
}

void pbStoreClear(pbStore **store)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    // Returns before copying if there is nothing to clear. Otherwise the entries go, while hints
    // and location are kept.
    if (entries(*store) == 0) return;
    makePrivate(store);
    if (isManaged(*store)) pbVectorClear(&(*store)->items);
    else pbDictClear(&(*store)->members);
}

PB_INT pbStoreLength(pbStore *store)
{
    PB_ASSERT(store);
    return entries(store);
}

pbLocation *pbStoreLocation(pbStore *store)
{
    PB_ASSERT(store);
    return store->location ? (pbLocation *)pbObjRetain(asObj(store->location)) : nullptr;
}

PB_BOOL pbStoreHasLocation(pbStore *store)
{
    PB_ASSERT(store);
    return store->location != nullptr;
}

void pbStoreSetLocation(pbStore **store, pbLocation *location)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    PB_ASSERT(location);
    // Retained before the old location is released, so that setting the location the store already
    // has does not free it.
    pbObjRetain(asObj(location));
    makePrivate(store);
    pb::replace(&(*store)->location, location);
}

void pbStoreDelLocation(pbStore **store)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    if (!(*store)->location) return;
    makePrivate(store);
    pb::replace(&(*store)->location, nullptr);
}

/* Operations by address (the string form; pb_store_address.cpp derives the other five). */

PB_BOOL pbStoreHasAddress(pbStore *store, pbString *address) { return memberOf(store, address) != nullptr; }

pbString *pbStoreValue(pbStore *store, pbString *address)
{
    // Null for a nested store as well as for an absent address, so a null result does not prove
    // that the address is free; pbStoreHasAddress tells the two apart.
    pb___StoreVal *value = valueOf(memberOf(store, address));
    return value ? pbStringRetain(value->text) : nullptr;
}

PB_BOOL pbStoreValueNull(pbStore *store, pbString *address)
{
    pb___StoreVal *value = valueOf(memberOf(store, address));
    return value && (value->hints & PB___STORE_VALUE_HINT_NULL);
}

PB_BOOL pbStoreValueBool(pbStore *store, PB_BOOL *out, pbString *address)
{
    PB_ASSERT(out);
    *out = PB_FALSE;
    // The lookup may find nothing or a nested store; out then holds the default written above and
    // the result is false.
    pb___StoreVal *value = valueOf(memberOf(store, address));
    return value && pb___StoreTextReadBool(value->text, out);
}

PB_BOOL pbStoreValueInt(pbStore *store, PB_INT *out, pbString *address)
{
    PB_ASSERT(out);
    *out = -1;
    pb___StoreVal *value = valueOf(memberOf(store, address));
    return value && pb___StoreTextReadInt(value->text, out);
}

PB_BOOL pbStoreValueReal(pbStore *store, PB_REAL *out, pbString *address)
{
    PB_ASSERT(out);
    *out = 0.0;
    pb___StoreVal *value = valueOf(memberOf(store, address));
    return value && pb___StoreTextReadReal(value->text, out);
}

PB_BOOL pbStoreHasValue(pbStore *store, pbString *address) { return valueOf(memberOf(store, address)) != nullptr; }

pbStore *pbStoreStore(pbStore *store, pbString *address)
{
    pbObj *member = memberOf(store, address);
    return member && isStore(member) ? pbStoreRetain((pbStore *)member) : nullptr;
}

PB_BOOL pbStoreHasStore(pbStore *store, pbString *address)
{
    pbObj *member = memberOf(store, address);
    return member && isStore(member);
}

void pbStoreSetValue(pbStore **store, pbString *address, pbString *value)
{
    PB_ASSERT(value);
    setTyped(store, address, [&] { return pb___StoreValueCreate(value); });
}

void pbStoreSetValueNull(pbStore **store, pbString *address)
{
    setTyped(store, address, [] { return pb___StoreValueCreateNull(); });
}

void pbStoreSetValueBool(pbStore **store, pbString *address, PB_BOOL value)
{
    setTyped(store, address, [&] { return pb___StoreValueCreateBool(value); });
}

void pbStoreSetValueInt(pbStore **store, pbString *address, PB_INT value)
{
    setTyped(store, address, [&] { return pb___StoreValueCreateInt(value); });
}

void pbStoreSetValueReal(pbStore **store, pbString *address, PB_REAL value)
{
    setTyped(store, address, [&] { return pb___StoreValueCreateReal(value); });
}

void pbStoreSetStore(pbStore **store, pbString *address, pbStore *value)
{
    PB_ASSERT(value);
    // The nested store is shared, not copied. A later write through the caller's own pointer finds
    // it shared and goes to a copy, so the entry here does not change.
    setMember(store, address, &value->obj);
}

void pbStoreDel(pbStore **store, pbString *address)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    PB_ASSERT(address);
    PB_ASSERT(pbStoreAddressOk( address ));
    // A list cannot have a gap: after "1" of three is deleted, "0" and "2" must keep their
    // addresses. The conversion comes before the lookup, so it takes place even if the address is
    // absent.
    if (isManaged(*store)) {
        makePrivate(store);
        toUnmanaged(*store);
    }
    if (!pbDictHasStringKey((*store)->members, address)) return;
    makePrivate(store);
    pbDictDelStringKey(&(*store)->members, address);
}

/* Operations by position. */

pbString *pbStoreAddressAt(pbStore *store, PB_INT idx)
{
    // Called for its range check; the result is not used.
    memberAt(store, idx);
    if (isManaged(store)) return addressOf(idx, pbVectorLength(store->items));
    return pbStringFrom(pbDictKeyAt(store->members, idx));
}

pbString *pbStoreValueAt(pbStore *store, PB_INT idx)
{
    pb___StoreVal *value = valueOf(memberAt(store, idx));
    return value ? pbStringRetain(value->text) : nullptr;
}

PB_BOOL pbStoreValueNullAt(pbStore *store, PB_INT idx)
{
    pb___StoreVal *value = valueOf(memberAt(store, idx));
    return value && (value->hints & PB___STORE_VALUE_HINT_NULL);
}

PB_BOOL pbStoreValueBoolAt(pbStore *store, PB_BOOL *out, PB_INT idx)
{
    PB_ASSERT(out);
    pb___StoreVal *value = valueOf(memberAt(store, idx));
    return value && pb___StoreTextReadBool(value->text, out);
}

PB_BOOL pbStoreValueIntAt(pbStore *store, PB_INT *out, PB_INT idx)
{
    PB_ASSERT(out);
    pb___StoreVal *value = valueOf(memberAt(store, idx));
    return value && pb___StoreTextReadInt(value->text, out);
}

PB_BOOL pbStoreValueRealAt(pbStore *store, PB_REAL *out, PB_INT idx)
{
    PB_ASSERT(out);
    pb___StoreVal *value = valueOf(memberAt(store, idx));
    return value && pb___StoreTextReadReal(value->text, out);
}

pbStore *pbStoreStoreAt(pbStore *store, PB_INT idx)
{
    pbObj *member = memberAt(store, idx);
    return isStore(member) ? pbStoreRetain((pbStore *)member) : nullptr;
}

PB_BOOL pbStoreHasValueAt(pbStore *store, PB_INT idx) { return !isStore(memberAt(store, idx)); }

PB_BOOL pbStoreHasStoreAt(pbStore *store, PB_INT idx) { return isStore(memberAt(store, idx)); }

void pbStoreSetValueAt(pbStore **store, PB_INT idx, pbString *value)
{
    PB_ASSERT(value);
    setTypedAt(store, idx, [&] { return pb___StoreValueCreate(value); });
}

void pbStoreSetValueNullAt(pbStore **store, PB_INT idx)
{
    setTypedAt(store, idx, [] { return pb___StoreValueCreateNull(); });
}

void pbStoreSetValueBoolAt(pbStore **store, PB_INT idx, PB_BOOL value)
{
    setTypedAt(store, idx, [&] { return pb___StoreValueCreateBool(value); });
}

void pbStoreSetValueIntAt(pbStore **store, PB_INT idx, PB_INT value)
{
    setTypedAt(store, idx, [&] { return pb___StoreValueCreateInt(value); });
}

void pbStoreSetValueRealAt(pbStore **store, PB_INT idx, PB_REAL value)
{
    setTypedAt(store, idx, [&] { return pb___StoreValueCreateReal(value); });
}

void pbStoreSetStoreAt(pbStore **store, PB_INT idx, pbStore *sub)
{
    PB_ASSERT(sub);
    setMemberAt(store, idx, &sub->obj);
}

void pbStoreDelAt(pbStore **store, PB_INT idx)
{
    PB_ASSERT(store);
    PB_ASSERT(*store);
    PB_ASSERT(idx >= 0 && idx < entries(*store));
    makePrivate(store);
    // A managed array stays managed, so later entries move down one position and their addresses
    // change. The width can change too: deleting the last of 11 entries turns "03" into "3". In
    // the keyed form the other addresses stay as they are.
    if (isManaged(*store)) pbVectorDelAt(&(*store)->items, idx);
    else pbDictDelAt(&(*store)->members, idx);
}

/* Array operations. */

void pbStoreInsertValue(pbStore **store, PB_INT idx, pbString *value)
{
    PB_ASSERT(value);
    insertTyped(store, idx, [&] { return pb___StoreValueCreate(value); });
}

void pbStoreInsertValueNull(pbStore **store, PB_INT idx)
{
    insertTyped(store, idx, [] { return pb___StoreValueCreateNull(); });
}

void pbStoreInsertValueBool(pbStore **store, PB_INT idx, PB_BOOL value)
{
    insertTyped(store, idx, [&] { return pb___StoreValueCreateBool(value); });
}

void pbStoreInsertValueInt(pbStore **store, PB_INT idx, PB_INT value)
{
    insertTyped(store, idx, [&] { return pb___StoreValueCreateInt(value); });
}

void pbStoreInsertValueReal(pbStore **store, PB_INT idx, PB_REAL value)
{
    insertTyped(store, idx, [&] { return pb___StoreValueCreateReal(value); });
}

void pbStoreInsertStore(pbStore **store, PB_INT idx, pbStore *sub)
{
    PB_ASSERT(sub);
    insertMember(store, idx, &sub->obj);
}

void pbStorePrependValue(pbStore **store, pbString *value) { pbStoreInsertValue(store, 0, value); }
void pbStorePrependValueNull(pbStore **store) { pbStoreInsertValueNull(store, 0); }
void pbStorePrependValueBool(pbStore **store, PB_BOOL value) { pbStoreInsertValueBool(store, 0, value); }
void pbStorePrependValueInt(pbStore **store, PB_INT value) { pbStoreInsertValueInt(store, 0, value); }
void pbStorePrependValueReal(pbStore **store, PB_REAL value) { pbStoreInsertValueReal(store, 0, value); }
void pbStorePrependStore(pbStore **store, pbStore *sub) { pbStoreInsertStore(store, 0, sub); }

// The length is one past the last position, which insertMember accepts. Like the other inserts,
// appending turns a keyed store into a managed one.
void pbStoreAppendValue(pbStore **store, pbString *value) { pbStoreInsertValue(store, lengthOf(store), value); }
void pbStoreAppendValueNull(pbStore **store) { pbStoreInsertValueNull(store, lengthOf(store)); }
void pbStoreAppendValueBool(pbStore **store, PB_BOOL value) { pbStoreInsertValueBool(store, lengthOf(store), value); }
void pbStoreAppendValueInt(pbStore **store, PB_INT value) { pbStoreInsertValueInt(store, lengthOf(store), value); }
void pbStoreAppendValueReal(pbStore **store, PB_REAL value) { pbStoreInsertValueReal(store, lengthOf(store), value); }
void pbStoreAppendStore(pbStore **store, pbStore *sub) { pbStoreInsertStore(store, lengthOf(store), sub); }

/* Value-object forms. */

pb___StoreVal *pb___StoreValue(pbStore *store, pbString *address)
{
    // Hands out the value object itself, retained, so its text and hints can be put into another
    // store together.
    pb___StoreVal *value = valueOf(memberOf(store, address));
    return value ? pb___StoreValueRetain(value) : nullptr;
}

pb___StoreVal *pb___StoreValueAt(pbStore *store, PB_INT idx)
{
    pb___StoreVal *value = valueOf(memberAt(store, idx));
    return value ? pb___StoreValueRetain(value) : nullptr;
}

PB_BOOL pb___StoreHasValue(pbStore *store, pbString *address) { return pbStoreHasValue(store, address); }

PB_BOOL pb___StoreHasValueAt(pbStore *store, PB_INT idx) { return pbStoreHasValueAt(store, idx); }

void pb___StoreSetValue(pbStore **store, pbString *address, pb___StoreVal *value)
{
    PB_ASSERT(value);
    setMember(store, address, &value->obj);
}

void pb___StoreSetValueAt(pbStore **store, PB_INT idx, pb___StoreVal *value)
{
    PB_ASSERT(value);
    setMemberAt(store, idx, &value->obj);
}

void pb___StoreInsertValue(pbStore **store, PB_INT idx, pb___StoreVal *value)
{
    PB_ASSERT(value);
    insertMember(store, idx, &value->obj);
}

void pb___StorePrependValue(pbStore **store, pb___StoreVal *value) { pb___StoreInsertValue(store, 0, value); }

void pb___StoreAppendValue(pbStore **store, pb___StoreVal *value)
{
    pb___StoreInsertValue(store, lengthOf(store), value);
}

// Borrowed, and either a value object or a nested store. It is not retained here, so a caller that
// goes on to change the store must retain it first.
pbObj *pb___StoreMemberAt(pbStore *store, PB_INT idx) { return memberAt(store, idx); }

}  // extern "C"
