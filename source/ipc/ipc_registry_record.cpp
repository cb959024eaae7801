/* The record of one registered handler. */
#include "ipc/ipc_registry_private.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Keeps a name, a function and an optional closure together from creation to the last release.
// Creation retains the name and the closure and the free function drops both, while the accessors
// return the stored pointers without adding a reference, so a caller holds the record for as long
// as it uses them.
struct ipc___RegistryRecord {
    pbObj obj;
    pbString *name;
    ipc___RegistryFunc func;
    pbObj *closure;
};

namespace {

// The function is a plain pointer and needs no release.
void registryRecordFree(pbObj *obj)
{
    ipc___RegistryRecord *rec = ipc___RegistryRecordFrom(obj);
    pb::replace(&rec->name, nullptr);
    pb::replace(&rec->closure, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___REGISTRY_RECORD, ipc___RegistryRecord, ipc___RegistryRecord, registryRecordFree, nullptr,
               nullptr);

extern "C" {

ipc___RegistryRecord *ipc___RegistryRecordCreate(pbString *name, ipc___RegistryFunc func, pbObj *closure)
{
    ipc___RegistryRecord *rec = ipc___RegistryRecordCreateObj();
    rec->name = pbStringRetain(name);
    rec->func = func;
    // A handler may be registered without a closure, hence the test before retaining.
    if (closure) rec->closure = pbObjRetain(closure);
    return rec;
}

pbString *ipc___RegistryRecordName(ipc___RegistryRecord *rec)
{
    PB_ASSERT(rec);
    return rec->name;
}

ipc___RegistryFunc ipc___RegistryRecordFunc(ipc___RegistryRecord *rec)
{
    PB_ASSERT(rec);
    return rec->func;
}

pbObj *ipc___RegistryRecordClosure(ipc___RegistryRecord *rec)
{
    PB_ASSERT(rec);
    return rec->closure;
}

}  // extern "C"
