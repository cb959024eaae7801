/* The registry: see ipc_registry_private.h for its locking. */
#include "ipc/ipc_private.h"
#include "ipc/ipc_registry_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

extern "C" {

// Creates, fills and searches a dictionary of records guarded by one monitor. Start-up makes both
// objects and has to run before the other calls; shutdown releases them without entering the
// monitor, so no other thread may be using the registry by then. Entering a record gives the
// dictionary a reference beside the caller's, and leaving takes the dictionary's away again. The
// calls that take a name check it before they enter the monitor.
void ipc___RegistryStartup(ipc___Registry *reg)
{
    PB_ASSERT(reg);
    reg->monitor = pbMonitorCreate();
    reg->dict = pbDictCreate();
}

// Registered handles must be gone first: ipc___RegistryLeave enters the monitor, and that pointer
// is unusable from here on.
void ipc___RegistryShutdown(ipc___Registry *reg)
{
    PB_ASSERT(reg);
    pbMonitorRelease(reg->monitor);
    reg->monitor = ipc___Invalid<pbMonitor>();
    pbDictRelease(reg->dict);
    reg->dict = ipc___Invalid<pbDict>();
}

ipc___RegistryRecord *ipc___RegistryEnter(ipc___Registry *reg, pbString *name, ipc___RegistryFunc func,
                                          pbObj *closure)
{
    PB_ASSERT(reg);
    PB_ASSERT(name);
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
    PB_ASSERT(func);
    // Built before the monitor is entered, to keep the time under it short. This reference becomes
    // the caller's; the dictionary takes its own.
    auto rec = pb::adopt(ipc___RegistryRecordCreate(name, func, closure));
    pb::MonitorGuard guard(reg->monitor);
    // Test and insertion share one hold of the monitor, so of two threads entering the same name
    // the second aborts instead of replacing the first one's record.
    PB_ASSERT(!pbDictHasStringKey( reg->dict, name ));
    pbDictSetStringKey(&reg->dict, name, ipc___RegistryRecordObj(rec.get()));
    return rec.release();
}

void ipc___RegistryLeave(ipc___Registry *reg, ipc___RegistryRecord *rec)
{
    PB_ASSERT(reg);
    PB_ASSERT(rec);
    // Borrowed from rec, so the caller's own reference must last through this call.
    pbString *name = ipc___RegistryRecordName(rec);
    // Dropped after the monitor is left: the registry's reference may be the last but this one.
    pb::Ref<ipc___RegistryRecord> old;
    {
        pb::MonitorGuard guard(reg->monitor);
        // A name with no entry gives null here, so leaving twice fails the comparison below, as
        // does a name that now belongs to another record.
        old = pb::adopt(ipc___RegistryRecordFrom(pbDictStringKey(reg->dict, name)));
        ipc___RegistryRecord *oldRecord = old.get();
        PB_ASSERT(oldRecord == rec);
        pbDictDelStringKey(&reg->dict, name);
    }
}

ipc___RegistryRecord *ipc___RegistryLookup(ipc___Registry *reg, pbString *name)
{
    PB_ASSERT(reg);
    PB_ASSERT(name);
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
    pb::MonitorGuard guard(reg->monitor);
    // The reference is taken under the monitor, so a concurrent leave cannot free the record
    // between finding and returning it.
    return ipc___RegistryRecordFrom(pbDictStringKey(reg->dict, name));
}

ipc___RegistryRecord *ipc___RegistryLookupPrefix(ipc___Registry *reg, pbString *name, PB_BOOL *ambiguous)
{
    PB_ASSERT(reg);
    PB_ASSERT(name);
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
    // Cleared first, so that after a null result the caller can tell no match from several.
    if (ambiguous) *ambiguous = PB_FALSE;
    pb::MonitorGuard guard(reg->monitor);
    // An exact name wins over longer ones: with getAll and getAny registered, getAll finds its
    // record, getAl finds the same one, and getA is ambiguous.
    if (pbObj *exact = pbDictStringKey(reg->dict, name)) return ipc___RegistryRecordFrom(exact);
    // The keys are in name order: the names that begin with the prefix follow each other.
    pb::Ref<ipc___RegistryRecord> found;
    const PB_INT length = pbDictLength(reg->dict);
    for (PB_INT i = 0; i < length; i++) {
        auto key = pb::adopt(pbStringFrom(pbDictKeyAt(reg->dict, i)));
        if (!pbStringBeginsWith(key.get(), name)) continue;
        if (found) {
            if (ambiguous) *ambiguous = PB_TRUE;
            // The record found first is released while the monitor is still held, but the
            // dictionary keeps its own reference, so nothing is freed here.
            return nullptr;
        }
        found = pb::adopt(ipc___RegistryRecordFrom(pbDictValueAt(reg->dict, i)));
    }
    return found.release();
}

pbVector *ipc___RegistryNamesVector(ipc___Registry *reg)
{
    PB_ASSERT(reg);
    pb::MonitorGuard guard(reg->monitor);
    return pbDictKeysVector(reg->dict);
}

PB_BOOL ipc___RegistryHas(ipc___Registry *reg, pbString *name)
{
    PB_ASSERT(reg);
    PB_ASSERT(name);
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
    pb::MonitorGuard guard(reg->monitor);
    return pbDictHasStringKey(reg->dict, name);
}

}  // extern "C"
