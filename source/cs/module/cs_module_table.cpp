/* The module table: one monitor over a dictionary from module name to record, held for the
   dictionary operation only; every backend function runs after it is left. The backend handle adds
   its record and removes it again when freed. */
#include "cs/module/cs_module_backend.h"
#include "cs/module/cs_module_backend_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"

// Keeps the registered backends and routes each operation by module name to the right record.
// Creating a backend builds a record, enters it in the dictionary and stores it in the handle, so
// handle and dictionary each hold a reference; freeing the handle undoes both. The operations by
// module derive the name and go on to the form by name, which takes a retained record under the
// monitor and calls it after leaving. Startup has to run before any of this, and shutdown after
// the last use.
struct csModuleBackend {
    pbObj obj;
    cs___ModuleRecord *rec;
};

namespace {

pbMonitor *cs___ModulesMonitor = nullptr;
// Read and changed only with the monitor held, apart from startup and shutdown.
pbDict *cs___ModulesDict = nullptr;

// The caller must hold the monitor. The result carries a reference that the caller has to adopt or
// pass on; it is null when no record has the name.
cs___ModuleRecord *recordByNameLocked(pbString *moduleName)
{
    return cs___ModuleRecordFrom(pbDictStringKey(cs___ModulesDict, moduleName));
}

pb::Ref<pbString> moduleNameOf(pb___Module *module)
{
    PB_ASSERT(module);
    return pb::adopt(pbModuleName(module));
}

pb::Ref<cs___ModuleRecord> recordOf(pbString *moduleName)
{
    return pb::adopt(cs___ModuleTableRecordByModuleName(moduleName));
}

// Takes over the reference to a store it is given and passes it on; null becomes a new empty
// store, so the caller can release the result either way.
pbStore *storeOrEmpty(pbStore *store) { return store ? store : pbStoreCreate(); }

void moduleBackendFree(pbObj *obj)
{
    csModuleBackend *backend = csModuleBackendFrom(obj);
    // A handle that never received its record has nothing to remove, and the removal below asserts
    // a record.
    if (!backend->rec) return;
    // Removal comes before the release, because it still compares the record with the table's
    // entry.
    cs___ModuleTableDelRecord(backend->rec);
    cs___ModuleRecordRelease(backend->rec);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_MODULE_BACKEND, csModuleBackend, csModuleBackend, moduleBackendFree, nullptr, nullptr);

extern "C" {

void cs___ModuleTableStartup(void)
{
    cs___ModulesMonitor = pbMonitorCreate();
    cs___ModulesDict = pbDictCreate();
}

void cs___ModuleTableShutdown(void)
{
    pbMonitorRelease(cs___ModulesMonitor);
    // A null would look like a table not yet started; the invalid pointer makes late use fail at
    // once.
    cs___ModulesMonitor = cs___Invalid<pbMonitor>();
    pbDictRelease(cs___ModulesDict);
    cs___ModulesDict = cs___Invalid<pbDict>();
}

csModuleBackend *csModuleBackendCreate(pb___Module *module, csModuleConfigFunc configFunc,
                                       csModuleSetConfigFunc setConfigFunc, csModuleInfoFunc infoFunc,
                                       csModuleStatusFunc statusFunc, pbObj *closure)
{
    PB_ASSERT(module);
    auto rec = pb::adopt(cs___ModuleRecordCreate(module, configFunc, setConfigFunc, infoFunc, statusFunc, closure));
    // Registered before the handle exists, so a second backend for the same module aborts here and
    // no handle is made for it.
    cs___ModuleTableAddRecord(rec.get());
    csModuleBackend *backend = csModuleBackendCreateObj();
    // The creation reference moves into the handle, which is why the free function releases the
    // record once itself.
    backend->rec = rec.release();
    return backend;
}

void cs___ModuleTableAddRecord(cs___ModuleRecord *rec)
{
    PB_ASSERT(rec);
    auto module = pb::adopt(cs___ModuleRecordModule(rec));
    // Module and name are fetched before the monitor is entered, which keeps the locked part down
    // to the dictionary work.
    auto name = moduleNameOf(module.get());
    pbString *moduleName = name.get();
    pb::MonitorGuard guard(cs___ModulesMonitor);
    // Test and insertion share one hold of the monitor; otherwise two threads could both find the
    // name unused and one would overwrite the other's record.
    PB_ASSERT(!pbDictHasStringKey( cs___ModulesDict, moduleName ));
    pbDictSetStringKey(&cs___ModulesDict, moduleName, cs___ModuleRecordObj(rec));
}

void cs___ModuleTableDelRecord(cs___ModuleRecord *rec)
{
    PB_ASSERT(rec);
    auto module = pb::adopt(cs___ModuleRecordModule(rec));
    auto name = moduleNameOf(module.get());
    // The table's reference is released after the monitor is left.
    pb::Ref<cs___ModuleRecord> old;
    pb::MonitorGuard guard(cs___ModulesMonitor);
    old = pb::adopt(recordByNameLocked(name.get()));
    cs___ModuleRecord *oldRecord = old.get();
    // The entry under this name must be the very record being removed; otherwise the deletion
    // would take out another backend's registration.
    PB_ASSERT(oldRecord == rec);
    pbDictDelStringKey(&cs___ModulesDict, name.get());
}

cs___ModuleRecord *cs___ModuleTableRecordByModuleName(pbString *moduleName)
{
    PB_ASSERT(moduleName);
    // Name checks run before the monitor is entered. An ill-formed name aborts, whereas a
    // well-formed name without a backend gives null.
    PB_ASSERT(pbModuleNameOk( moduleName ));
    pb::MonitorGuard guard(cs___ModulesMonitor);
    return recordByNameLocked(moduleName);
}

cs___ModuleRecord *cs___ModuleTableRecordByModule(pb___Module *module)
{
    // The temporary that owns the name lives until the end of the full expression, so the borrowed
    // pointer stays valid throughout the call.
    return cs___ModuleTableRecordByModuleName(moduleNameOf(module).get());
}

pbStore *csModuleConfigByModuleName(pbString *moduleName, PB_BOOL full, PB_BOOL includePrivateData)
{
    auto rec = recordOf(moduleName);
    // Three cases end in an empty store: no record, a record without the function, and a function
    // that returned null. The local reference keeps the record alive during the call.
    return storeOrEmpty(rec ? cs___ModuleRecordConfig(rec.get(), full, includePrivateData) : nullptr);
}

pbStore *csModuleConfigByModule(pb___Module *module, PB_BOOL full, PB_BOOL includePrivateData)
{
    return csModuleConfigByModuleName(moduleNameOf(module).get(), full, includePrivateData);
}

void csModuleSetConfigByModuleName(pbString *moduleName, pbStore *config)
{
    // Asserted before the lookup, so a null config aborts even for a module without a backend.
    PB_ASSERT(config);
    auto rec = recordOf(moduleName);
    if (rec) cs___ModuleRecordSetConfig(rec.get(), config);
}

void csModuleSetConfigByModule(pb___Module *module, pbStore *config)
{
    PB_ASSERT(config);
    csModuleSetConfigByModuleName(moduleNameOf(module).get(), config);
}

pbStore *csModuleInfoByModuleName(pbString *moduleName)
{
    auto rec = recordOf(moduleName);
    return storeOrEmpty(rec ? cs___ModuleRecordInfo(rec.get()) : nullptr);
}

pbStore *csModuleInfoByModule(pb___Module *module) { return csModuleInfoByModuleName(moduleNameOf(module).get()); }

csStatus *csModuleStatusByModuleName(pbString *moduleName)
{
    auto rec = recordOf(moduleName);
    // Unlike configuration and information, a missing status stays null and the caller must expect
    // it.
    return rec ? cs___ModuleRecordStatus(rec.get()) : nullptr;
}

csStatus *csModuleStatusByModule(pb___Module *module)
{
    return csModuleStatusByModuleName(moduleNameOf(module).get());
}

// Tells only what held during the lookup: the backend may be added or freed before the caller acts
// on the answer, so the other operations look the name up again.
PB_BOOL csModuleTableHasModuleName(pbString *moduleName) { return recordOf(moduleName) ? PB_TRUE : PB_FALSE; }

PB_BOOL csModuleTableHasModule(pb___Module *module) { return csModuleTableHasModuleName(moduleNameOf(module).get()); }

pbVector *csModuleTableModulesVector(void)
{
    pb::Ref<pbVector> records;
    {
        // The monitor covers only taking the vector of records; the loop below works on that
        // vector and needs no lock.
        pb::MonitorGuard guard(cs___ModulesMonitor);
        records = pb::adopt(pbDictValuesVector(cs___ModulesDict));
    }
    auto modules = pb::adopt(pbVectorCreate());
    for (PB_INT i = 0; i < pbVectorLength(records.get()); i++) {
        // Both the element and its module come back with a reference, so each is adopted and
        // dropped at the end of every pass.
        auto rec = pb::adopt(cs___ModuleRecordFrom(pbVectorObjAt(records.get(), i)));
        auto module = pb::adopt(cs___ModuleRecordModule(rec.get()));
        pbVectorAppendObj(modules.ptr(), pbModuleObj(module.get()));
    }
    return modules.release();
}

pbVector *csModuleTableModuleNamesVector(void)
{
    pb::MonitorGuard guard(cs___ModulesMonitor);
    return pbDictKeysVector(cs___ModulesDict);
}

}  // extern "C"
