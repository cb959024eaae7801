/* Firewall entries: two immutable fields, so a copy is never needed. */
#include "misc/firewall/misc_firewall_entry.h"

#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds a retained name and a flag that are set at creation and not changed afterwards, so the
// accessors need no lock. The name getter and the store builder return references that the caller
// must release.
struct miscFirewallEntry {
    pbObj obj;
    pbString *name;
    PB_BOOL enabled;
};

namespace {

void firewallEntryFree(pbObj *obj)
{
    auto *fe = (miscFirewallEntry *)obj;
    pb::replace(&fe->name, nullptr);
}

PB_INT firewallEntryCompare(pbObj *a, pbObj *b)
{
    auto *x = (miscFirewallEntry *)a, *y = (miscFirewallEntry *)b;
    const PB_INT byName = pbStringCompare(x->name, y->name);
    if (byName != 0) return byName;
    // Both flags are reduced to 0 or 1 before subtracting: disabled against enabled gives 0 - 1 =
    // -1, the reverse gives 1. Entries of one name that differ in the flag are thus not equal.
    return (PB_INT)(x->enabled != 0) - (PB_INT)(y->enabled != 0);
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC_FIREWALL_ENTRY, miscFirewallEntry, miscFirewallEntry, firewallEntryFree,
               firewallEntryCompare, nullptr);

extern "C" {

miscFirewallEntry *miscFirewallEntryCreate(pbString *name, PB_BOOL enabled)
{
    PB_ASSERT(name);
    auto *fe = miscFirewallEntryCreateObj();
    fe->name = pbStringRetain(name);
    // Any nonzero argument is stored as PB_TRUE, so the getter returns one of two values.
    fe->enabled = enabled ? PB_TRUE : PB_FALSE;
    return fe;
}

pbString *miscFirewallEntryName(miscFirewallEntry *fe)
{
    PB_ASSERT(fe);
    return pbStringRetain(fe->name);
}

PB_BOOL miscFirewallEntryEnabled(miscFirewallEntry *fe)
{
    PB_ASSERT(fe);
    return fe->enabled;
}

pbStore *miscFirewallEntryStore(miscFirewallEntry *fe)
{
    PB_ASSERT(fe);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "name", -1, fe->name);
    pbStoreSetValueBoolCstr(store.ptr(), "enabled", -1, fe->enabled);
    return store.release();
}

}  // extern "C"
