/* The system configuration. One non-recursive monitor guards both stores, the version and the
   signal for the whole of a gather or set, backends and the object table included. The update
   signal is asserted inside it, so once a call returns every signalable registered before it has
   fired; what a signal wakes runs later and must not call in from the signal function itself. */
#include "cs/config/cs_config.h"

#include <utility>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_info.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "cs/base/cs_options.h"
#include "cs/cs_module.h"
#include "cs/cs_module_private.h"
#include "cs/cs_private.h"
#include "cs/module/cs_module_backend.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_private.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"
#include "cs/sort/cs_sort_table.h"
#include "tr/tr_stream.h"

namespace {

// Builds the configuration tree twice, with and without private data, and installs both copies
// together under a new version number. A gather fills an empty Pair from the live modules, objects
// and sorts. A set first applies the given store to the modules, then starts from the current
// Pair, rebuilds its modules, info and sorts and edits its objects. Both end in finish, which
// installs the stores, traces one of them and fires the update signal. Startup must come before
// the other calls, since it creates the keys, the monitor and the signal they use.
enum Key { COMMENT, CONFIG, INFO, META_DATA, MODULES, OBJECTS, PROTECTED, SORT, SORTS, TR_MARK, VERSION, VISIBLE, KEYS };
// The order must match Key, because startup turns keyTexts[k] into keys[k]: CONFIG is 1, so
// "config" has to sit at index 1. A new key needs the same place in both lists, and KEYS must stay
// last, as it is the count.
constexpr const char *keyTexts[KEYS] = {"comment", "config",    "info",    "metaData", "modules", "objects",
                                        "protected", "sort",    "sorts",   "trMark",   "version", "visible"};

pbString *keys[KEYS] = {};
pbMonitor *monitor = nullptr;
pbSignal *updateSignal = nullptr;
trStream *trace = nullptr;
PB_INT version = 0;
pbStore *fullStore = nullptr;
pbStore *publicStore = nullptr;

pbString *key(Key k) { return keys[k]; }

/* The two copies of one tree being built: with private data and without. */
struct Pair {
    pb::Ref<pbStore> full = pb::adopt(pbStoreCreate());
    pb::Ref<pbStore> without = pb::adopt(pbStoreCreate());

    void setStore(Key k, pbStore *both) { setStores(k, both, both); }
    // Gives each copy its own store under the same key. Module and object configurations must come
    // this way, f taken with private data and w without; passing f for both would show private
    // data to readers of the public tree.
    void setStores(Key k, pbStore *f, pbStore *w)
    {
        pbStoreSetStore(full.ptr(), key(k), f);
        pbStoreSetStore(without.ptr(), key(k), w);
    }
    void setValue(Key k, pbString *value)
    {
        pbStoreSetValue(full.ptr(), key(k), value);
        pbStoreSetValue(without.ptr(), key(k), value);
    }
    void setBool(Key k, PB_BOOL value)
    {
        pbStoreSetValueBool(full.ptr(), key(k), value);
        pbStoreSetValueBool(without.ptr(), key(k), value);
    }
    void setPair(pbString *name, const Pair &entry)
    {
        pbStoreSetStore(full.ptr(), name, entry.full.get());
        pbStoreSetStore(without.ptr(), name, entry.without.get());
    }
    void del(pbString *name)
    {
        pbStoreDel(full.ptr(), name);
        pbStoreDel(without.ptr(), name);
    }
};

pb::Ref<pbStore> subStore(pbStore *store, Key k) { return pb::adopt(pbStoreStore(store, key(k))); }

pb::Ref<pbStore> subStoreOrEmpty(pbStore *store, Key k)
{
    auto sub = subStore(store, k);
    return sub ? std::move(sub) : pb::adopt(pbStoreCreate());
}

pb::Ref<pbString> moduleName(pb___Module *module) { return pb::adopt(pbModuleName(module)); }

/* One entry per loaded module: its version, and a backend's configuration and information. */
void buildModules(Pair *root)
{
    Pair modules;
    auto loaded = pb::adopt(pbRuntimeModulesVector());
    for (PB_INT i = 0; i < pbVectorLength(loaded.get()); i++) {
        // The adopted reference ends with this statement, so the module pointer relies on the
        // vector, which lives until the function returns.
        pb___Module *module = pbModuleFrom(pb::adopt(pbVectorObjAt(loaded.get(), i)).get());
        Pair entry;
        auto moduleVersion = pb::adopt(pbModuleVersion(module));
        entry.setValue(VERSION, pb::adopt(pbModuleVersionToString(moduleVersion.get())).get());
        // A module that is not in the module table gets an entry with its version alone.
        if (csModuleTableHasModule(module)) {
            entry.setStores(CONFIG, pb::adopt(csModuleConfigByModule(module, PB_FALSE, PB_TRUE)).get(),
                            pb::adopt(csModuleConfigByModule(module, PB_FALSE, PB_FALSE)).get());
            entry.setStore(INFO, pb::adopt(csModuleInfoByModule(module)).get());
        }
        modules.setPair(moduleName(module).get(), entry);
    }
    root->setStores(MODULES, modules.full.get(), modules.without.get());
}

void buildSorts(Pair *root)
{
    auto sorts = pb::adopt(pbStoreCreate());
    auto empty = pb::adopt(pbStoreCreate());
    auto names = pb::adopt(csSortTableSortNamesVector());
    // The names are the data here: each becomes a key over the same empty store.
    for (PB_INT i = 0; i < pbVectorLength(names.get()); i++)
        pbStoreSetStore(sorts.ptr(), pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i))).get(), empty.get());
    root->setStore(SORTS, sorts.get());
}

void setInfo(Pair *root) { root->setStore(INFO, pb::adopt(pbRuntimeInfo()).get()); }

pb::Ref<pbString> sortNameOf(pbObj *object) { return pb::adopt(pbSortName(pbObjSort(object))); }

/* The object's configuration in both copies. */
void setObjectConfig(Pair *entry, pbObj *object)
{
    entry->setStores(CONFIG, pb::adopt(csObjectConfig(object, PB_FALSE, PB_TRUE)).get(),
                     pb::adopt(csObjectConfig(object, PB_FALSE, PB_FALSE)).get());
}

void gatherObjects(Pair *root)
{
    Pair objects;
    auto records = pb::adopt(csObjectTableRecordsVector());
    for (PB_INT i = 0; i < pbVectorLength(records.get()); i++) {
        auto rec = pb::adopt(csObjectRecordFrom(pbVectorObjAt(records.get(), i)));
        auto object = pb::adopt(csObjectRecordObject(rec.get()));
        Pair entry;
        entry.setValue(SORT, sortNameOf(object.get()).get());
        entry.setBool(VISIBLE, csObjectRecordVisible(rec.get()));
        entry.setBool(PROTECTED, csObjectRecordProtected(rec.get()));
        entry.setBool(TR_MARK, csObjectRecordTrMark(rec.get()));
        // A record without a comment leaves the key out instead of storing an empty value.
        if (auto comment = pb::adopt(csObjectRecordComment(rec.get()))) entry.setValue(COMMENT, comment.get());
        entry.setStore(META_DATA, pb::adopt(csObjectRecordMetaData(rec.get())).get());
        setObjectConfig(&entry, object.get());
        objects.setPair(pb::adopt(csObjectRecordName(rec.get())).get(), entry);
    }
    root->setStores(OBJECTS, objects.full.get(), objects.without.get());
}

/* Reconfigures the modules the configuration lists and resets the loaded ones it leaves out. */
void setModules(pbStore *config)
{
    // Starts with the name of each loaded module and loses the names the configuration lists; what
    // remains is reset with an empty store. With A, B and C loaded, A listed with a config and B
    // listed without one, A is reconfigured, B stays as it is and C is reset.
    auto pending = pb::adopt(pbDictCreate());
    auto loaded = pb::adopt(pbRuntimeModulesVector());
    for (PB_INT i = 0; i < pbVectorLength(loaded.get()); i++) {
        auto name = moduleName(pbModuleFrom(pb::adopt(pbVectorObjAt(loaded.get(), i)).get()));
        pbDictSetStringKey(pending.ptr(), name.get(), pbStringObj(name.get()));
    }
    auto modules = subStore(config, MODULES);
    // A configuration without a modules part skips this loop, so each loaded module is reset.
    for (PB_INT i = 0; modules && i < pbStoreLength(modules.get()); i++) {
        auto name = pb::adopt(pbStoreAddressAt(modules.get(), i));
        auto entry = pb::adopt(pbStoreStoreAt(modules.get(), i));
        // The skip comes before the name leaves pending, so a loaded module whose entry gives no
        // store is reset as if it were not listed.
        if (!entry || !pbModuleNameOk(name.get())) continue;
        pbDictDelStringKey(pending.ptr(), name.get());
        if (auto moduleConfig = subStore(entry.get(), CONFIG))
            csModuleSetConfigByModuleName(name.get(), moduleConfig.get());
    }
    auto empty = pb::adopt(pbStoreCreate());
    for (PB_INT i = 0; i < pbDictLength(pending.get()); i++)
        csModuleSetConfigByModuleName(pb::adopt(pbStringFrom(pbDictKeyAt(pending.get(), i))).get(), empty.get());
}

PB_BOOL boolOr(pbStore *store, Key k, PB_BOOL fallback)
{
    // When the read fails the fallback is returned, whatever the call left in value.
    PB_BOOL value = fallback;
    return pbStoreValueBool(store, &value, key(k)) ? value : fallback;
}

/* One listed object entry (a non-empty store): the object kept, reconfigured or made anew, its
   record stored and its entries set. False when the entry names no usable sort. */
bool applyObject(pbString *name, pbStore *member, Pair *objects)
{
    auto storedSort = pb::adopt(pbStoreValue(member, key(SORT)));
    // Checked before anything is changed, so a false return leaves the object table and the tree
    // as they were.
    if (!storedSort || !pbNameUpperCaseOk(storedSort.get(), PB_TRUE)) return false;
    const PB_BOOL visible = boolOr(member, VISIBLE, PB_TRUE);
    const PB_BOOL isProtected = boolOr(member, PROTECTED, PB_FALSE);
    const PB_BOOL trMark = boolOr(member, TR_MARK, PB_FALSE);
    auto comment = pb::adopt(pbStoreValue(member, key(COMMENT)));
    auto objectConfig = subStore(member, CONFIG);
    auto metaData = subStore(member, META_DATA);

    auto object = pb::adopt(csObjectTableLookupObjectByName(name));
    // With the same name and sort the live object is kept, and an entry without a config leaves
    // its settings alone. Another sort, or no object of that name, leads to a new object, which
    // takes the name when its record is stored below.
    if (object && pbStringEquals(sortNameOf(object.get()).get(), storedSort.get())) {
        if (objectConfig) csObjectSetConfig(object.get(), objectConfig.get());
    } else {
        object = pb::adopt(cs___ObjectCreateWithFallback(storedSort.get(), objectConfig.get()));
    }
    // Read back from the object, not copied from the entry, so the tree names the object's real
    // sort should the two differ.
    auto sortName = sortNameOf(object.get());

    // The record is made afresh, not edited: left-out flags become visible true, protected false
    // and trMark false, and an earlier comment or metadata is not copied from the old record.
    auto rec = pb::adopt(csObjectRecordCreate(name, object.get()));
    csObjectRecordSetVisible(rec.ptr(), visible);
    csObjectRecordSetProtected(rec.ptr(), isProtected);
    csObjectRecordSetTrMark(rec.ptr(), trMark);
    if (comment) csObjectRecordSetComment(rec.ptr(), comment.get());
    if (metaData) csObjectRecordSetMetaData(rec.ptr(), metaData.get());
    csObjectTableSet(rec.get());

    Pair entry;
    entry.setValue(SORT, sortName.get());
    entry.setBool(VISIBLE, visible);
    entry.setBool(PROTECTED, isProtected);
    entry.setBool(TR_MARK, trMark);
    if (comment) entry.setValue(COMMENT, comment.get());
    if (metaData) entry.setStore(META_DATA, metaData.get());
    // Asked of the object after it was configured, so the tree holds what the object reports,
    // split by private data, and not the store that was submitted.
    setObjectConfig(&entry, object.get());
    objects->setPair(name, entry);
    return true;
}

/* Creates or reconfigures the listed objects and ends the others, inside one update of the object
   table, so observers see the whole change at once. */
void setObjects(pbStore *config, Pair *objects)
{
    // The update stays open until the matching end call, so no early return may be added in
    // between.
    cs___ObjectTableUpdateBegin();
    auto listed = pb::adopt(pbDictCreate());
    auto members = subStore(config, OBJECTS);
    for (PB_INT i = 0; members && i < pbStoreLength(members.get()); i++) {
        auto name = pb::adopt(pbStoreAddressAt(members.get(), i));
        auto member = pb::adopt(pbStoreStoreAt(members.get(), i));
        if (!member || !csObjectRecordNameOk(name.get())) continue;
        // An empty store means keep: the name counts as listed, while the object and its tree
        // entry stay untouched. An entry that applyObject refuses is not listed, so an unprotected
        // object of that name is ended below.
        if (pbStoreLength(member.get()) == 0 || applyObject(name.get(), member.get(), objects))
            pbDictSetStringKey(listed.ptr(), name.get(), pbStringObj(name.get()));
    }
    auto records = pb::adopt(csObjectTableRecordsVector());
    for (PB_INT i = 0; i < pbVectorLength(records.get()); i++) {
        auto rec = pb::adopt(csObjectRecordFrom(pbVectorObjAt(records.get(), i)));
        auto name = pb::adopt(csObjectRecordName(rec.get()));
        // A protected object survives being left out. Its tree entry survives too, because objects
        // starts as the current objects part and loses only what is deleted here.
        if (pbDictHasStringKey(listed.get(), name.get()) || csObjectRecordProtected(rec.get())) continue;
        csObjectTableDelByName(name.get());
        objects->del(name.get());
    }
    cs___ObjectTableUpdateEnd();
}

/* Installs the new stores, traces the one the options allow, counts the version and fires; gives
   the version. The monitor is held. */
PB_INT finish(Pair *root)
{
    pb::replace(&fullStore, root->full.release());
    pb::replace(&publicStore, root->without.release());
    auto options = pb::adopt(csModuleOptions());
    // The options are read on each call, so a changed private data setting reaches the trace with
    // the next gather or set.
    trStreamSetConfiguration(trace, csOptionsIncludePrivateData(options.get()) ? fullStore : publicStore);
    // Aborts at the largest PB_INT instead of wrapping, so that between startup and shutdown a
    // higher version is always the later one.
    PB_ASSERT(PB_INT_ADD_OK( version, 1 ));
    version++;
    pbSignalAssert(updateSignal);
    // Swapped while the monitor is held, so a registration lands either on the old signal before
    // it fires or on the new one, which waits for the next change.
    pb::replace(&updateSignal, pbSignalCreate());
    return version;
}

/* The current tree, as the starting point of a set. */
Pair current()
{
    Pair root;
    // Takes references, not copies. Both stores are null until the gather made at startup has
    // finished, so a set cannot come earlier.
    root.full = pb::retain(fullStore);
    root.without = pb::retain(publicStore);
    return root;
}

// Takes the address of the store pointer because an argument is evaluated before the monitor is
// entered: passing the pointer itself could hand over a store that a concurrent change has just
// replaced. Store and version are read under one guard and so belong to the same change.
pbStore *read(pbStore *const *store, PB_INT *versionOut)
{
    pb::MonitorGuard guard(monitor);
    if (versionOut) *versionOut = version;
    return pbStoreRetain(*store);
}

}  // namespace

extern "C" {

void cs___ConfigStartup(void)
{
    for (int k = 0; k < KEYS; k++) keys[k] = pbStringCreateFromCstr(keyTexts[k], -1);
    trace = cs___ModuleTrStream();
    PB_ASSERT(trace);
    monitor = pbMonitorCreate();
    updateSignal = pbSignalCreate();
    version = 0;
    fullStore = nullptr;
    publicStore = nullptr;
    // Has to be last, since it enters the monitor, uses the keys and the trace and fires the
    // signal. It takes version from 0 to 1.
    csConfigGather();
}

// Runs without the monitor, which it releases itself, so other calls must have ended before it
// starts.
void cs___ConfigShutdown(void)
{
    pbStoreRelease(fullStore);
    pbStoreRelease(publicStore);
    fullStore = publicStore = nullptr;
    pbSignalRelease(updateSignal);
    updateSignal = cs___Invalid<pbSignal>();
    pbMonitorRelease(monitor);
    monitor = cs___Invalid<pbMonitor>();
    trStreamRelease(trace);
    trace = cs___Invalid<trStream>();
    for (pbString *&k : keys) {
        pbStringRelease(k);
        k = nullptr;
    }
    version = 0;
}

pbStore *csConfigConfig(PB_INT *versionOut) { return read(&fullStore, versionOut); }

pbStore *csConfigConfigWithoutPrivateData(PB_INT *versionOut) { return read(&publicStore, versionOut); }

PB_INT csConfigVersion(void)
{
    pb::MonitorGuard guard(monitor);
    return version;
}

// A watcher should register first and read the configuration afterwards: a change after the
// registration fires the signal, while one that falls between an earlier read and the registration
// would go unnoticed until the next.
void csConfigUpdateAddSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(monitor);
    pbSignalAddSignalable(updateSignal, signalable);
}

void csConfigUpdateDelSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(monitor);
    pbSignalDelSignalable(updateSignal, signalable);
}

PB_INT csConfigGather(void)
{
    pb::MonitorGuard guard(monitor);
    // Starting empty makes modules and objects that are gone from the live system drop out of the
    // tree.
    Pair root;
    setInfo(&root);
    buildModules(&root);
    gatherObjects(&root);
    buildSorts(&root);
    return finish(&root);
}

PB_INT csConfigSetConfig(pbStore *config)
{
    PB_ASSERT(config);
    pb::MonitorGuard guard(monitor);
    // Comes before buildModules, which reads the configurations back from the modules and would
    // otherwise record the old ones.
    setModules(config);
    Pair root = current();
    buildModules(&root);
    Pair objects;
    // The objects part is edited as a Pair of its own and put back whole afterwards. If it is
    // missing an empty store stands in, so setPair and del have something to work on.
    objects.full = subStoreOrEmpty(root.full.get(), OBJECTS);
    objects.without = subStoreOrEmpty(root.without.get(), OBJECTS);
    setObjects(config, &objects);
    root.setStores(OBJECTS, objects.full.get(), objects.without.get());
    setInfo(&root);
    buildSorts(&root);
    return finish(&root);
}

}  // extern "C"
