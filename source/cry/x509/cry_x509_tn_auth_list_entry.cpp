/* TN authorization list entries: the value, its editors and its store form. */
#include "cry/x509/cry_x509_tn_auth_list_entry.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds one list entry as a type number, two optional strings and a count, where a null string and
// a count of -1 stand for absent. The creators, the copy and the restore path all build through
// newEntry, which takes its own references to the strings, so copies share them and entryFree
// gives back one reference each. Editors go through editable first, so that a change does not show
// in other holders of the same entry. The type does not limit which fields are set.
struct cryX509TNAuthListEntry {
    pbObj obj;
    pbString *serviceProviderCode;
    pbString *telephoneNumber;
    PB_INT count;
    PB_INT type;
};

namespace {

void entryFree(pbObj *obj)
{
    cryX509TNAuthListEntry *entry = cryX509TNAuthListEntryFrom(obj);
    if (entry->serviceProviderCode) pbStringRelease(entry->serviceProviderCode);
    if (entry->telephoneNumber) pbStringRelease(entry->telephoneNumber);
}

/* Absent before present. */
PB_INT compareStrings(pbString *first, pbString *second)
{
    // With a side missing, the difference gives the order: null against a string is 0 - 1 = -1, a
    // string against null is 1 - 0 = 1, and two nulls give 0.
    if (!first || !second) return (first != nullptr) - (second != nullptr);
    return pbStringCompare(first, second);
}

// Type decides first, then count, service provider code and telephone number; 0 needs all four
// equal. An absent count is -1 and so sorts before a count of 0.
PB_INT entryCompare(pbObj *objA, pbObj *objB)
{
    cryX509TNAuthListEntry *a = cryX509TNAuthListEntryFrom(objA);
    cryX509TNAuthListEntry *b = cryX509TNAuthListEntryFrom(objB);
    if (a->type != b->type) return a->type < b->type ? -1 : 1;
    // Compared rather than subtracted: the largest count minus an absent one's -1 would overflow
    // PB_INT.
    if (a->count != b->count) return a->count < b->count ? -1 : 1;
    if (PB_INT r = compareStrings(a->serviceProviderCode, b->serviceProviderCode)) return r;
    return compareStrings(a->telephoneNumber, b->telephoneNumber);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_TN_AUTH_LIST_ENTRY, cryX509TNAuthListEntry, cryX509TNAuthListEntry, entryFree,
               entryCompare, nullptr);

namespace {

/* A new reference to an optional string. */
pbString *retained(pbString *text) { return text ? pbStringRetain(text) : nullptr; }

// Checks nothing: callers vouch for a valid type and pass -1 for no count. The caller's own string
// references stay with the caller.
cryX509TNAuthListEntry *newEntry(PB_INT type, pbString *spc, pbString *tn, PB_INT count)
{
    cryX509TNAuthListEntry *entry = cryX509TNAuthListEntryCreateObj();
    entry->type = type;
    entry->serviceProviderCode = retained(spc);
    entry->telephoneNumber = retained(tn);
    entry->count = count;
    return entry;
}

// Yields the object to write to. When the entry is shared, *entry is replaced by a copy, so
// pointers taken from it earlier must not be used for the edit.
cryX509TNAuthListEntry *editable(cryX509TNAuthListEntry **entry)
{
    PB_ASSERT(entry);
    PB_ASSERT(*entry);
    return pb::makePrivate(entry, cryX509TNAuthListEntryCreateFrom);
}

// Store and restore share these keys; renaming one makes that field of stores already written read
// as absent, and for "type" the whole restore gives null.
constexpr char kType[] = "type";
constexpr char kTelephoneNumber[] = "telephoneNumber";
constexpr char kServiceProviderCode[] = "serviceProviderCode";
constexpr char kCount[] = "count";

}  // namespace

extern "C" {

cryX509TNAuthListEntry *cryX509TNAuthListEntryCreateServiceProviderCode(pbString *spc)
{
    PB_ASSERT(spc);
    return newEntry(CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_SERVICE_PROVIDER_CODE, spc, nullptr, -1);
}

cryX509TNAuthListEntry *cryX509TNAuthListEntryCreateTelephoneNumberRange(pbString *tn, PB_INT count)
{
    PB_ASSERT(tn);
    PB_ASSERT(count >= 0);
    return newEntry(CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER_RANGE, nullptr, tn, count);
}

cryX509TNAuthListEntry *cryX509TNAuthListEntryCreateTelephoneNumber(pbString *tn)
{
    PB_ASSERT(tn);
    return newEntry(CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_TELEPHONE_NUMBER, nullptr, tn, -1);
}

// A shallow copy with shared strings is enough, since the editors swap the string pointer and
// leave the text alone.
cryX509TNAuthListEntry *cryX509TNAuthListEntryCreateFrom(cryX509TNAuthListEntry *source)
{
    PB_ASSERT(source);
    return newEntry(source->type, source->serviceProviderCode, source->telephoneNumber, source->count);
}

PB_INT cryX509TNAuthListEntryType(cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(entry);
    return entry->type;
}

void cryX509TNAuthListEntrySetEntryType(cryX509TNAuthListEntry **entry, PB_INT type)
{
    PB_ASSERT(CRY_X509_TN_AUTH_LIST_ENTRY_TYPE_OK( type ));
    // Only the type changes: a range turned into a single number keeps its count until
    // cryX509TNAuthListEntryDelCount.
    editable(entry)->type = type;
}

PB_INT cryX509TNAuthListEntryCount(cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(entry);
    return entry->count;
}

PB_BOOL cryX509TNAuthListEntryHasCount(cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(entry);
    return entry->count >= 0;
}

void cryX509TNAuthListEntrySetCount(cryX509TNAuthListEntry **entry, PB_INT count)
{
    PB_ASSERT(count >= 0);
    editable(entry)->count = count;
}

void cryX509TNAuthListEntryDelCount(cryX509TNAuthListEntry **entry) { editable(entry)->count = -1; }

// The caller receives a reference of its own and must release it, unless the result is null.
pbString *cryX509TNAuthListEntryServiceProviderCode(cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(entry);
    return retained(entry->serviceProviderCode);
}

PB_BOOL cryX509TNAuthListEntryHasServiceProviderCode(cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(entry);
    return entry->serviceProviderCode != nullptr;
}

void cryX509TNAuthListEntrySetServiceProviderCode(cryX509TNAuthListEntry **entry, pbString *spc)
{
    PB_ASSERT(spc);
    cryX509TNAuthListEntry *e = editable(entry);
    // The new reference is taken before the old one is dropped, so setting the string the entry
    // already holds works too.
    pb::replace(&e->serviceProviderCode, pbStringRetain(spc));
}

void cryX509TNAuthListEntryDelServiceProviderCode(cryX509TNAuthListEntry **entry)
{
    pb::replace(&editable(entry)->serviceProviderCode, nullptr);
}

pbString *cryX509TNAuthListEntryTelephoneNumber(cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(entry);
    return retained(entry->telephoneNumber);
}

PB_BOOL cryX509TNAuthListEntryHasTelephoneNumber(cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(entry);
    return entry->telephoneNumber != nullptr;
}

void cryX509TNAuthListEntrySetTelephoneNumber(cryX509TNAuthListEntry **entry, pbString *tn)
{
    PB_ASSERT(tn);
    cryX509TNAuthListEntry *e = editable(entry);
    pb::replace(&e->telephoneNumber, pbStringRetain(tn));
}

void cryX509TNAuthListEntryDelTelephoneNumber(cryX509TNAuthListEntry **entry)
{
    pb::replace(&editable(entry)->telephoneNumber, nullptr);
}

pbStore *cryX509TNAuthListEntryStore(cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(entry);
    auto store = pb::adopt(pbStoreCreate());
    auto type = pb::adopt(cryX509TNAuthListEntryTypeToString(entry->type));
    pbStoreSetValueCstr(store.ptr(), kType, -1, type.get());
    if (entry->telephoneNumber) pbStoreSetValueCstr(store.ptr(), kTelephoneNumber, -1, entry->telephoneNumber);
    if (entry->serviceProviderCode)
        pbStoreSetValueCstr(store.ptr(), kServiceProviderCode, -1, entry->serviceProviderCode);
    // A count of 0 is present and gets written; -1 leaves the key out, and restoring then yields
    // -1 again.
    if (entry->count >= 0) pbStoreSetValueIntCstr(store.ptr(), kCount, -1, entry->count);
    return store.release();
}

cryX509TNAuthListEntry *cryX509TNAuthListEntryTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto typeName = pb::adopt(pbStoreValueCstr(store, kType, -1));
    if (!typeName) return nullptr;
    // Decimal text is accepted besides names, so a store whose type is "1" restores as a telephone
    // number range.
    const PB_INT type = cryX509TNAuthListEntryTypeFromString(typeName.get());
    if (type < 0) return nullptr;
    PB_INT count = -1;
    // A failed read and a negative value both end as -1: a stored -5 becomes -1, so "no count" has
    // one form and entryCompare finds no difference between two such entries.
    if (!pbStoreValueIntCstr(store, &count, kCount, -1) || count < 0) count = -1;
    auto spc = pb::adopt(pbStoreValueCstr(store, kServiceProviderCode, -1));
    auto tn = pb::adopt(pbStoreValueCstr(store, kTelephoneNumber, -1));
    // newEntry takes its own references, so the strings outlive the adopted ones dropped on
    // return.
    return newEntry(type, spc.get(), tn.get(), count);
}

}  // extern "C"
