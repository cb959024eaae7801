/* TN authorization lists: the value, its store form and the decoder of the certificate
   extension. */
#include "cry/x509/cry_x509_tn_auth_list.h"
#include "cry/x509/cry_x509_tn_auth_list_private.h"

#include <stdint.h>

#include <openssl/objects.h>

#include <memory>

#include "cry/x509/cry_x509_tn_auth_list_asn1_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds the entries of a TN authorization list in a vector that is never null, in the order given
// and with duplicates kept. Edits first make the caller's list private and then pass the address
// of its vector field to the vector functions, since copies share the vector until one is changed.
// There are two ways in from outside: Restore drops store members it cannot read, while the
// certificate decoder gives up the whole list over a single entry it cannot keep.
struct cryX509TNAuthList {
    pbObj obj;
    pbVector *entries;
};

namespace {

// No null test is needed, because newList sets the vector right after creating the object.
void listFree(pbObj *obj) { pbVectorRelease(cryX509TNAuthListFrom(obj)->entries); }

// The order of entries counts: lists with the same entries in a different order are not equal.
PB_INT listCompare(pbObj *objA, pbObj *objB)
{
    return pbVectorCompare(cryX509TNAuthListFrom(objA)->entries, cryX509TNAuthListFrom(objB)->entries);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_TN_AUTH_LIST, cryX509TNAuthList, cryX509TNAuthList, listFree, listCompare, nullptr);

namespace {

constexpr char kExtensionOid[] = "1.3.6.1.5.5.7.1.26";
// The SEQUENCE tag number 0x10 with the constructed bit 0x20 set: 0x10 + 0x20 = 0x30.
constexpr unsigned char kConstructedSequence = 0x30;

// Takes its own reference, so the caller still owns the one it passed in and must release it.
cryX509TNAuthList *newList(pbVector *entries)
{
    cryX509TNAuthList *list = cryX509TNAuthListCreateObj();
    list->entries = pbVectorRetain(entries);
    return list;
}

// Only the list object becomes private; its vector may still be shared with the source of the
// copy, which is why callers hand on &editable(list)->entries and not the vector itself.
cryX509TNAuthList *editable(cryX509TNAuthList **list)
{
    PB_ASSERT(list);
    PB_ASSERT(*list);
    return pb::makePrivate(list, cryX509TNAuthListCreateFrom);
}

void checkIndex(cryX509TNAuthList *list, PB_INT index)
{
    PB_ASSERT(list);
    // With 3 entries the indexes 0 to 2 pass; an empty list has no valid index.
    PB_ASSERT(index >= 0 && index < pbVectorLength( list->entries ));
}

/* An IA5String's bytes read as UTF-8, invalid stretches as U+FFFD. */
pb::Ref<pbString> ia5Text(const ASN1_IA5STRING *text)
{
    // The length goes along because ASN.1 strings carry their own, and a zero byte inside does not
    // end them.
    return pb::adopt(pbStringCreateFromUtf8((const char *)ASN1_STRING_get0_data(text), ASN1_STRING_length(text)));
}

/* Null for an entry that cannot be kept whole: a count below 0 or beyond 64 bits would state less
   than the certificate grants. */
pb::Ref<cryX509TNAuthListEntry> entryOf(const TNEntry *entry)
{
    switch (entry->type) {
        // The case numbers are the alternatives of the decoded choice, and each one allows reading
        // only its own member of the union u.
        case 0:
            return pb::adopt(cryX509TNAuthListEntryCreateServiceProviderCode(ia5Text(entry->u.spc).get()));
        case 1: {
            // ASN1_INTEGER_get answers -1 both for -1 and for a failure.
            int64_t count = 0;
            // The first test fails for values that do not fit, such as 2^63, and the second for
            // negative ones such as -1. A count of 0 passes.
            if (!ASN1_INTEGER_get_int64(&count, entry->u.range->count) || count < 0) return {};
            return pb::adopt(
                cryX509TNAuthListEntryCreateTelephoneNumberRange(ia5Text(entry->u.range->start).get(), count));
        }
        case 2:
            return pb::adopt(cryX509TNAuthListEntryCreateTelephoneNumber(ia5Text(entry->u.one).get()));
        default:
            return {};
    }
}

// Frees the decoded list together with its entries, so pointers taken from it are valid only while
// the owning unique_ptr lives.
struct ListFree {
    void operator()(TNAuthorizationList *list) const { TNAuthorizationList_free(list); }
};

struct ObjectFree {
    void operator()(ASN1_OBJECT *object) const { ASN1_OBJECT_free(object); }
};

}  // namespace

extern "C" {

cryX509TNAuthList *cryX509TNAuthListCreate(void)
{
    auto entries = pb::adopt(pbVectorCreate());
    return newList(entries.get());
}

cryX509TNAuthList *cryX509TNAuthListCreateFrom(cryX509TNAuthList *source)
{
    PB_ASSERT(source);
    return newList(source->entries);
}

PB_INT cryX509TNAuthListEntriesLength(cryX509TNAuthList *list)
{
    PB_ASSERT(list);
    return pbVectorLength(list->entries);
}

cryX509TNAuthListEntry *cryX509TNAuthListEntryAt(cryX509TNAuthList *list, PB_INT index)
{
    checkIndex(list, index);
    return cryX509TNAuthListEntryFrom(pbVectorObjAt(list->entries, index));
}

pbVector *cryX509TNAuthListEntriesVector(cryX509TNAuthList *list)
{
    PB_ASSERT(list);
    // The caller gets a reference to the list's own vector, not a copy of it.
    return pbVectorRetain(list->entries);
}

void cryX509TNAuthListSetEntriesVector(cryX509TNAuthList **list, pbVector *vector)
{
    PB_ASSERT(vector);
    PB_ASSERT(pbVectorContainsOnly( vector, cryX509TNAuthListEntrySort() ));
    pb::replace(&editable(list)->entries, pbVectorRetain(vector));
}

void cryX509TNAuthListSetEntryAt(cryX509TNAuthList **list, PB_INT index, cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(list);
    // The index is checked before editable runs, on the list as it is. It stays valid afterwards,
    // since a private copy starts with the same entries.
    checkIndex(*list, index);
    PB_ASSERT(entry);
    pbVectorSetObjAt(&editable(list)->entries, index, cryX509TNAuthListEntryObj(entry));
}

void cryX509TNAuthListDelEntryAt(cryX509TNAuthList **list, PB_INT index)
{
    PB_ASSERT(list);
    checkIndex(*list, index);
    pbVectorDelAt(&editable(list)->entries, index);
}

void cryX509TNAuthListAppendEntry(cryX509TNAuthList **list, cryX509TNAuthListEntry *entry)
{
    PB_ASSERT(entry);
    pbVectorAppendObj(&editable(list)->entries, cryX509TNAuthListEntryObj(entry));
}

void cryX509TNAuthListClearEntries(cryX509TNAuthList **list) { pbVectorClear(&editable(list)->entries); }

pbStore *cryX509TNAuthListStore(cryX509TNAuthList *list)
{
    PB_ASSERT(list);
    auto store = pb::adopt(pbStoreCreateArray());
    const PB_INT length = pbVectorLength(list->entries);
    // The raw array is only good while the vector is unchanged, and nothing in this loop changes
    // it.
    pbObj **entries = pbVectorBacking(list->entries);
    for (PB_INT i = 0; i < length; i++) {
        auto sub = pb::adopt(cryX509TNAuthListEntryStore(cryX509TNAuthListEntryFrom(entries[i])));
        pbStoreAppendStore(store.ptr(), sub.get());
    }
    return store.release();
}

cryX509TNAuthList *cryX509TNAuthListRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto list = pb::adopt(cryX509TNAuthListCreate());
    const PB_INT length = pbStoreLength(store);
    for (PB_INT i = 0; i < length; i++) {
        auto sub = pb::adopt(pbStoreStoreAt(store, i));
        if (!sub) continue;
        auto entry = pb::adopt(cryX509TNAuthListEntryTryRestore(sub.get()));
        // The list was made above and nobody else holds it, so the vector field is edited without
        // editable.
        if (entry) pbVectorAppendObj(&list->entries, cryX509TNAuthListEntryObj(entry.get()));
    }
    return list.release();
}

// Null stands both for a certificate without the extension and for one whose extension does not
// decode in full; the caller cannot tell them apart.
cryX509TNAuthList *cry___X509TNAuthListCreateFromOpensslX509(X509 *x509)
{
    PB_ASSERT(x509);
    // The argument 1 makes libcrypto accept the dotted number only and not look the text up as a
    // name.
    std::unique_ptr<ASN1_OBJECT, ObjectFree> oid(OBJ_txt2obj(kExtensionOid, 1));
    PB_ASSERT(oid);
    // Starting at -1 searches from the first extension on, and the first match is the one used.
    const int at = X509_get_ext_by_OBJ(x509, oid.get(), -1);
    if (at < 0) return nullptr;
    const ASN1_OCTET_STRING *value = X509_EXTENSION_get_data(X509_get_ext(x509, at));
    const long length = ASN1_STRING_length(value);
    // An empty value has to end here, because data[0] is read next.
    if (length <= 0) return nullptr;
    const unsigned char *data = ASN1_STRING_get0_data(value), *end = data;
    // The template decoder of a SEQUENCE OF takes a primitive tag (0x10) as well; a sequence is
    // constructed in every encoding rule.
    if (data[0] != kConstructedSequence) return nullptr;
    // The decoder moves end past what it has read, while data stays at the start for the check
    // below. For a value of 12 bytes holding a sequence of 2 + 10, end arrives at data + 12; with
    // one more byte behind the sequence it falls short and the value is refused.
    std::unique_ptr<TNAuthorizationList, ListFree> decoded(d2i_TNAuthorizationList(nullptr, &end, length));
    // The decoder stops after the sequence: bytes left behind it are not part of a list.
    if (!decoded || end != data + length) return nullptr;
    auto list = pb::adopt(cryX509TNAuthListCreate());
    // An empty sequence, bytes 30 00, gives a count of 0 and so an empty list, not null.
    const int count = sk_TNEntry_num(decoded.get());
    for (int i = 0; i < count; i++) {
        auto entry = entryOf(sk_TNEntry_value(decoded.get(), i));
        // Leaving the entry out would give a list that says something other than the certificate,
        // so the whole result is dropped, and the entries gathered so far are released with it.
        if (!entry) return nullptr;
        pbVectorAppendObj(&list->entries, cryX509TNAuthListEntryObj(entry.get()));
    }
    return list.release();
}

}  // extern "C"
