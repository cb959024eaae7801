/* Filter entries and their flag set. */
#include "in/filter/in_filter_entry.h"

#include "in/base/in_address.h"
#include "in/base/in_address_version.h"
#include "in/dns/in_dns_idna.h"
#include "in/in_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {
// Holds one host of a filter with the flags that say how it becomes addresses, plus optional
// limits on version and matching bits and the prefixes for SRV look-ups. Setters assert their
// input and write through edit, which takes the caller's pointer by address because a shared entry
// may be replaced by a copy. Store and TryRestore turn an entry into its store form and back;
// restoring filters bad members where the setters would assert.
constexpr pb::NamedValue kFilterEntryFlags[] = {PB_NAMED(IN_FILTER_ENTRY_FLAG_ADDRESS),
                                                PB_NAMED(IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES),
                                                PB_NAMED(IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV)};
}

PB_FLAGSET_DEFINE(inFilterEntryFlags, in___FilterEntryFlags, kFilterEntryFlags, nullptr);

struct inFilterEntry {
    pbObj obj;
    // Set by both create functions and checked by hostOk on the way in, so readers do not test it
    // for null.
    pbString *host;
    PB_INT flags;
    // -1 for no restriction, else 0 or 1; the filter drops found addresses of the other version.
    PB_INT addressVersion;
    PB_INT addressMatchingBits;
    // Not null after creation, even without prefixes. The filter puts each prefix and a dot before
    // the host to form the name of an SRV look-up.
    pbVector *dnsSrvPrefixes;
};

namespace {

/* The domain-name test first, as the entry's users read the host. */
bool hostOk(pbString *host)
{
    // Null is an answer here, not an assertion, because TryRestore passes on a host that may be
    // absent.
    if (!host) return false;
    if (inDnsIdnaDomainNameOk(host)) return true;
    // The parsed address is dropped at once; the entry keeps the text, and the filter parses it
    // again when it rebuilds.
    return bool(pb::adopt(inAddressTryCreateFromString(host)));
}

// A caller's vector can hold objects of other sorts, so the sort is tested before the cast to a
// string.
bool prefixOk(pbObj *obj) { return obj && pbObjSort(obj) == pbStringSort() && inDnsIdnaDomainNameOk(pbStringFrom(obj)); }

void filterEntryFree(pbObj *obj)
{
    inFilterEntry *entry = inFilterEntryFrom(obj);
    pb::replace(&entry->host, nullptr);
    pb::replace(&entry->dnsSrvPrefixes, nullptr);
}

// The entry to write to. The call may change *entry, so a pointer read from it earlier must not be
// used for the write.
inFilterEntry *edit(inFilterEntry **entry) { return in::editable(entry, inFilterEntryCreateFrom); }

inFilterEntry *readable(inFilterEntry *entry)
{
    PB_ASSERT(entry);
    return entry;
}

pbVector **prefixesToChange(inFilterEntry **entry, pbString *prefix)
{
    // The prefix is checked before edit runs; the returned address belongs to the editable entry,
    // for the vector call to change in place.
    PB_ASSERT(prefix);
    PB_ASSERT(inDnsIdnaDomainNameOk(prefix));
    return &edit(entry)->dnsSrvPrefixes;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_FILTER_ENTRY, inFilterEntry, inFilterEntry, filterEntryFree, nullptr, nullptr);

extern "C" {

inFilterEntry *inFilterEntryCreate(pbString *host)
{
    PB_ASSERT(hostOk(host));
    inFilterEntry *entry = inFilterEntryCreateObj();
    entry->host = pbStringRetain(host);
    // Without flags the entry adds nothing to a filter's list, whatever its host; the caller has
    // to set at least one.
    entry->flags = 0;
    entry->addressVersion = -1;
    entry->addressMatchingBits = -1;
    entry->dnsSrvPrefixes = pbVectorCreate();
    return entry;
}

inFilterEntry *inFilterEntryCreateFrom(inFilterEntry *source)
{
    PB_ASSERT(source);
    inFilterEntry *entry = inFilterEntryCreateObj();
    entry->host = pbStringRetain(source->host);
    entry->flags = source->flags;
    entry->addressVersion = source->addressVersion;
    entry->addressMatchingBits = source->addressMatchingBits;
    // Both entries now refer to one vector, so later changes go through the field's address, never
    // straight to the vector.
    entry->dnsSrvPrefixes = pbVectorRetain(source->dnsSrvPrefixes);
    return entry;
}

// The filter also uses this store as the key for the addresses an entry keeps when look-ups fail.
// Entries with equal members therefore share a key, and a new member has to be written here to
// tell them apart.
pbStore *inFilterEntryStore(inFilterEntry *entry)
{
    PB_ASSERT(entry);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "host", -1, entry->host);
    pbStoreSetValueCstr(store.ptr(), "flags", -1, pb::adopt(inFilterEntryFlagsToString(entry->flags)).get());
    // An unset limit is left out rather than written as -1; restoring then leaves the default from
    // inFilterEntryCreate.
    if (entry->addressVersion >= 0)
        pbStoreSetValueCstr(store.ptr(), "addressVersion", -1,
                            pb::adopt(inAddressVersionToString(entry->addressVersion)).get());
    if (entry->addressMatchingBits >= 0)
        pbStoreSetValueIntCstr(store.ptr(), "addressMatchingBits", -1, entry->addressMatchingBits);
    auto prefixes = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbVectorLength(entry->dnsSrvPrefixes); i++) {
        auto prefix = pb::adopt(pbStringFrom(pbVectorObjAt(entry->dnsSrvPrefixes, i)));
        pbStoreAppendValue(prefixes.ptr(), prefix.get());
    }
    pbStoreSetStoreCstr(store.ptr(), "dnsSrvPrefixes", -1, prefixes.get());
    return store.release();
}

inFilterEntry *inFilterEntryTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto host = pb::adopt(pbStoreValueCstr(store, "host", -1));
    // Returns before inFilterEntryCreate, which would assert on the same host.
    if (!hostOk(host.get())) return nullptr;
    auto entry = pb::adopt(inFilterEntryCreate(host.get()));
    if (auto text = pb::adopt(pbStoreValueCstr(store, "flags", -1)))
        entry->flags = inFilterEntryFlagsFromString(text.get());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "addressVersion", -1))) {
        PB_INT version = inAddressVersionFromString(text.get());
        // Any other result leaves the version unset, so the entry then lets both versions through.
        if (version == 0 || version == 1) entry->addressVersion = version;
    }
    PB_INT bits = 0;
    // A negative number is skipped and leaves -1, while 0 is a valid value and is kept.
    if (pbStoreValueIntCstr(store, &bits, "addressMatchingBits", -1) && bits >= 0) entry->addressMatchingBits = bits;
    if (auto prefixes = pb::adopt(pbStoreStoreCstr(store, "dnsSrvPrefixes", -1))) {
        for (PB_INT i = 0; i < pbStoreLength(prefixes.get()); i++) {
            auto prefix = pb::adopt(pbStoreValueAt(prefixes.get(), i));
            // A refused prefix is skipped and later ones move up: if the second of three fails,
            // the third gets index 1.
            if (prefix && inDnsIdnaDomainNameOk(prefix.get()))
                pbVectorAppendObj(&entry->dnsSrvPrefixes, pbStringObj(prefix.get()));
        }
    }
    return entry.release();
}

pbString *inFilterEntryHost(inFilterEntry *entry) { return pbStringRetain(readable(entry)->host); }
void inFilterEntrySetHost(inFilterEntry **entry, pbString *host)
{
    PB_ASSERT(hostOk(host));
    // The new host is retained before the old one is released, so setting the host an entry
    // already has works.
    pb::replace(&edit(entry)->host, pbStringRetain(host));
}

PB_INT inFilterEntryFlags(inFilterEntry *entry) { return readable(entry)->flags; }
void inFilterEntrySetFlags(inFilterEntry **entry, PB_INT flags)
{
    // Undefined bits are dropped: 9 is stored as 1.
    edit(entry)->flags = inFilterEntryFlagsNormalize(flags);
}

PB_INT inFilterEntryAddressVersion(inFilterEntry *entry) { return readable(entry)->addressVersion; }
PB_BOOL inFilterEntryHasAddressVersion(inFilterEntry *entry) { return readable(entry)->addressVersion >= 0; }
void inFilterEntrySetAddressVersion(inFilterEntry **entry, PB_INT version)
{
    PB_ASSERT(version == 0 || version == 1);
    edit(entry)->addressVersion = version;
}
void inFilterEntryDelAddressVersion(inFilterEntry **entry) { edit(entry)->addressVersion = -1; }

PB_INT inFilterEntryAddressMatchingBits(inFilterEntry *entry) { return readable(entry)->addressMatchingBits; }
PB_BOOL inFilterEntryHasAddressMatchingBits(inFilterEntry *entry)
{
    return readable(entry)->addressMatchingBits != -1;
}
void inFilterEntrySetAddressMatchingBits(inFilterEntry **entry, PB_INT bits)
{
    // There is no upper limit here, as a name can give addresses of either length. The filter
    // leaves out a pair with too many bits, such as 33 for a four-byte address.
    PB_ASSERT(bits >= 0);
    edit(entry)->addressMatchingBits = bits;
}
void inFilterEntryDelAddressMatchingBits(inFilterEntry **entry) { edit(entry)->addressMatchingBits = -1; }

PB_INT inFilterEntryDnsSrvPrefixesLength(inFilterEntry *entry)
{
    return pbVectorLength(readable(entry)->dnsSrvPrefixes);
}
pbVector *inFilterEntryDnsSrvPrefixesVector(inFilterEntry *entry)
{
    return pbVectorRetain(readable(entry)->dnsSrvPrefixes);
}
pbString *inFilterEntryDnsSrvPrefixAt(inFilterEntry *entry, PB_INT index)
{
    // The caller receives a reference of its own and has to release it.
    return pbStringFrom(pbVectorObjAt(readable(entry)->dnsSrvPrefixes, index));
}

void inFilterEntrySetDnsSrvPrefixesVector(inFilterEntry **entry, pbVector *prefixes)
{
    PB_ASSERT(prefixes);
    // All items are checked before the entry is touched, so the vector is taken whole.
    for (PB_INT i = 0; i < pbVectorLength(prefixes); i++) {
        auto item = pb::adopt(pbVectorObjAt(prefixes, i));
        PB_ASSERT(prefixOk(item.get()));
    }
    pb::replace(&edit(entry)->dnsSrvPrefixes, pbVectorRetain(prefixes));
}

void inFilterEntryClearDnsSrvPrefixes(inFilterEntry **entry)
{
    // Puts in a new empty vector instead of emptying the old one, which copies of the entry may
    // still share.
    pb::replace(&edit(entry)->dnsSrvPrefixes, pbVectorCreate());
}

void inFilterEntrySetDnsSrvPrefixAt(inFilterEntry **entry, PB_INT index, pbString *prefix)
{
    pbVectorSetObjAt(prefixesToChange(entry, prefix), index, pbStringObj(prefix));
}

void inFilterEntryDelDnsSrvPrefixAt(inFilterEntry **entry, PB_INT index)
{
    // With no prefix to check, this goes to edit directly instead of through prefixesToChange.
    pbVectorDelAt(&edit(entry)->dnsSrvPrefixes, index);
}

void inFilterEntryAppendDnsSrvPrefix(inFilterEntry **entry, pbString *prefix)
{
    pbVectorAppendObj(prefixesToChange(entry, prefix), pbStringObj(prefix));
}

void inFilterEntryPrependDnsSrvPrefix(inFilterEntry **entry, pbString *prefix)
{
    pbVectorPrependObj(prefixesToChange(entry, prefix), pbStringObj(prefix));
}

void inFilterEntryInsertDnsSrvPrefix(inFilterEntry **entry, PB_INT index, pbString *prefix)
{
    pbVectorInsertObj(prefixesToChange(entry, prefix), index, pbStringObj(prefix));
}

}  // extern "C"
