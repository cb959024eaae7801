/* Update documents: module versions under "modules".<name>."version" and object entries under
   "objects".<name>, edited copy-on-write on the current store. */
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_objects_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/update/cs_update_private.h"
#include "cs/object/cs_object_record.h"

// Holds one configuration store per update and reads or edits its two sub-stores "modules" and
// "objects". Readers walk down from the current store and give null at the first step that is
// missing. Setters work on the caller's variable: they make its update private, take a sub-store
// out, change it and put it back, so other holders of the old update see no change. The key
// strings are shared by the whole file and stay null until cs___UpdateStartup has run, so that
// call comes before any access to a document.
struct csUpdate {
    pbObj obj;
    // The update owns one reference, taken in csUpdateCreate and given up in updateFree.
    pbStore *current;
};

namespace {

pbString *modulesKey = nullptr;
pbString *versionKey = nullptr;
pbString *objectsKey = nullptr;
pbString *documentSortKey = nullptr;

const cs::KeyText documentKeys[] = {
    {&modulesKey, "modules"}, {&versionKey, "version"}, {&objectsKey, "objects"}, {&documentSortKey, "sort"}};

void updateFree(pbObj *obj)
{
    csUpdate *update = csUpdateFrom(obj);
    if (update->current) pbStoreRelease(update->current);
}

// Makes the update in the caller's variable private, replacing it there by a csUpdateCreateFrom
// copy when it is shared. The pointer returned is borrowed from *update, so callers use it without
// releasing it.
csUpdate *editableUpdate(csUpdate **update)
{
    PB_ASSERT(update);
    PB_ASSERT(*update);
    return pb::makePrivate(update, csUpdateCreateFrom);
}

pb::Ref<pbString> moduleNameOf(pb___Module *module)
{
    PB_ASSERT(module);
    return pb::adopt(pbModuleName(module));
}

void checkModuleName(pbString *moduleName)
{
    PB_ASSERT(moduleName);
    PB_ASSERT(pbModuleNameOk( moduleName ));
}

void checkObjectName(pbString *objectName)
{
    PB_ASSERT(objectName);
    PB_ASSERT(csObjectRecordNameOk( objectName ));
}

/* The sub-store under the key (an empty store when there is none), taken out of the store so that
   the caller holds its only reference and edits it without copying it; every object rewritten
   would otherwise copy all of "objects". */
pb::Ref<pbStore> takeStore(pbStore **store, pbString *key)
{
    auto sub = pb::adopt(pbStoreStore(*store, key));
    if (!sub) return pb::adopt(pbStoreCreate());
    pbStoreDel(store, key);
    return sub;
}

/* Puts a sub-store back under its key, or deletes the key when the sub-store is empty. */
void putOrDelete(pbStore **store, pbString *key, pbStore *sub)
{
    if (pbStoreLength(sub) > 0)
        pbStoreSetStore(store, key, sub);
    else
        pbStoreDel(store, key);
}

/* Every entry of "objects" that reads under a valid name; with a sort name, only those of that
   (real) sort. */
struct csUpdateObjects *listObjects(csUpdate *update, pbString *sortName)
{
    PB_ASSERT(update);
    auto objects = pb::adopt(pbStoreStore(update->current, objectsKey));
    // Collected, then sorted once: inserting one by one moves the table's tail each time.
    auto names = pb::adopt(pbVectorCreate());
    auto values = pb::adopt(pbVectorCreate());
    // A document without "objects" skips the loop and gives an empty collection, not null.
    for (PB_INT i = 0; objects && i < pbStoreLength(objects.get()); i++) {
        auto entry = pb::adopt(pbStoreStoreAt(objects.get(), i));
        if (!entry) continue;
        // A malformed entry is left out of the list and does not stop the reading of the others;
        // it stays in the document untouched.
        auto object = pb::adopt(csUpdateObjectTryRestore(entry.get()));
        if (!object) continue;
        // The sort compared is the one inside a wrapper: an entry of sort "CS_WRAPPED" around a
        // "CS_STUB" is listed for "CS_STUB".
        if (sortName && !pbStringEquals(pb::adopt(csUpdateObjectSortName(object.get())).get(), sortName)) continue;
        auto name = pb::adopt(pbStoreAddressAt(objects.get(), i));
        if (!csObjectRecordNameOk(name.get())) continue;
        // Both vectors grow together and only after every check has passed, so that index n in one
        // always belongs to index n in the other when the dictionary pairs them.
        pbVectorAppendObj(names.ptr(), pbStringObj(name.get()));
        pbVectorAppendObj(values.ptr(), csUpdateObjectObj(object.get()));
    }
    auto dict = pb::adopt(pbDictCreateWithKeysAndValues(names.get(), values.get()));
    return cs___UpdateObjectsCreate(dict.get());
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_UPDATE, csUpdate, csUpdate, updateFree, nullptr, nullptr);

extern "C" {

void cs___UpdateStartup(void)
{
    cs::startKeyTexts(documentKeys);
}

void cs___UpdateShutdown(void)
{
    cs::stopKeyTexts(documentKeys);
}

csUpdate *csUpdateCreate(pbStore *store)
{
    PB_ASSERT(store);
    csUpdate *update = csUpdateCreateObj();
    update->current = pbStoreRetain(store);
    return update;
}

// The copy shares the source's store and only adds a reference to it; the store itself is copied
// later, when one of the two is edited.
csUpdate *csUpdateCreateFrom(csUpdate *source)
{
    PB_ASSERT(source);
    return csUpdateCreate(source->current);
}

// The caller gets a reference of its own and has to release it. Editing that store does not change
// the update; csUpdateSetCurrent brings the result back.
pbStore *csUpdateCurrent(csUpdate *update)
{
    PB_ASSERT(update);
    return pbStoreRetain(update->current);
}

void csUpdateSetCurrent(csUpdate **update, pbStore *store)
{
    PB_ASSERT(store);
    // The new store is retained before pb::replace drops the old one, so setting the store that
    // the update already holds keeps it alive.
    pb::replace(&editableUpdate(update)->current, pbStoreRetain(store));
}

// Null stands for four cases alike: no "modules", no sub-store for the module, no "version" in it,
// or a text that does not parse as a version.
pb___ModuleVersion *csUpdateModuleVersionByName(csUpdate *update, pbString *moduleName)
{
    PB_ASSERT(update);
    checkModuleName(moduleName);
    auto modules = pb::adopt(pbStoreStore(update->current, modulesKey));
    if (!modules) return nullptr;
    auto module = pb::adopt(pbStoreStore(modules.get(), moduleName));
    if (!module) return nullptr;
    auto text = pb::adopt(pbStoreValue(module.get(), versionKey));
    return text ? pbModuleVersionTryCreateFromString(text.get()) : nullptr;
}

pb___ModuleVersion *csUpdateModuleVersion(csUpdate *update, pb___Module *module)
{
    // The temporary reference to the name lives until the end of the full expression, so the name
    // outlasts the call that borrows it.
    return csUpdateModuleVersionByName(update, moduleNameOf(module).get());
}

void csUpdateSetModuleVersionByName(csUpdate **update, pbString *moduleName, pb___ModuleVersion *version)
{
    checkModuleName(moduleName);
    PB_ASSERT(version);
    csUpdate *u = editableUpdate(update);
    auto modules = takeStore(&u->current, modulesKey);
    // The module's existing sub-store is taken, not a new one, so values kept there beside
    // "version" survive the change.
    auto module = takeStore(modules.ptr(), moduleName);
    auto text = pb::adopt(pbModuleVersionToString(version));
    pbStoreSetValue(module.ptr(), versionKey, text.get());
    // The stores go back from the inside out: "modules" must already contain the changed module
    // before it is set in the document. Leaving out either step would lose what takeStore removed.
    pbStoreSetStore(modules.ptr(), moduleName, module.get());
    pbStoreSetStore(&u->current, modulesKey, modules.get());
}

void csUpdateSetModuleVersion(csUpdate **update, pb___Module *module, pb___ModuleVersion *version)
{
    csUpdateSetModuleVersionByName(update, moduleNameOf(module).get(), version);
}

// Works on local references first and makes the update private only in the last step. When there
// is no version to delete it returns early, and the caller's variable keeps the same, possibly
// shared, update.
void csUpdateDelModuleVersionByName(csUpdate **update, pbString *moduleName)
{
    checkModuleName(moduleName);
    PB_ASSERT(update);
    PB_ASSERT(*update);
    auto modules = pb::adopt(pbStoreStore((*update)->current, modulesKey));
    if (!modules) return;
    auto module = pb::adopt(pbStoreStore(modules.get(), moduleName));
    if (!module || !pbStoreHasValue(module.get(), versionKey)) return;
    pbStoreDel(module.ptr(), versionKey);
    // Emptiness moves upwards: if "version" was the module's only member, the module goes, and if
    // that was the only module, "modules" goes in the next line. A module with another member
    // stays.
    putOrDelete(modules.ptr(), moduleName, module.get());
    putOrDelete(&editableUpdate(update)->current, modulesKey, modules.get());
}

void csUpdateDelModuleVersion(csUpdate **update, pb___Module *module)
{
    csUpdateDelModuleVersionByName(update, moduleNameOf(module).get());
}

struct csUpdateObject *csUpdateObject(csUpdate *update, pbString *objectName)
{
    PB_ASSERT(update);
    checkObjectName(objectName);
    auto objects = pb::adopt(pbStoreStore(update->current, objectsKey));
    if (!objects) return nullptr;
    auto entry = pb::adopt(pbStoreStore(objects.get(), objectName));
    return entry ? csUpdateObjectTryRestore(entry.get()) : nullptr;
}

// Replaces the whole entry under the name and merges nothing from the old one. Members to be kept
// have to come with the object, as they do when it was read by csUpdateObject.
void csUpdateSetObject(csUpdate **update, pbString *objectName, struct csUpdateObject *object)
{
    checkObjectName(objectName);
    PB_ASSERT(object);
    csUpdate *u = editableUpdate(update);
    auto objects = takeStore(&u->current, objectsKey);
    auto entry = pb::adopt(csUpdateObjectStore(object));
    pbStoreSetStore(objects.ptr(), objectName, entry.get());
    pbStoreSetStore(&u->current, objectsKey, objects.get());
}

void csUpdateDelObject(csUpdate **update, pbString *objectName)
{
    checkObjectName(objectName);
    PB_ASSERT(update);
    PB_ASSERT(*update);
    auto objects = pb::adopt(pbStoreStore((*update)->current, objectsKey));
    // Only the presence of the name counts here, so an entry that csUpdateObject reads as null can
    // still be deleted. An absent name leaves the update unshared and unchanged.
    if (!objects || !pbStoreHasAddress(objects.get(), objectName)) return;
    csUpdate *u = editableUpdate(update);
    // The assignment also drops the reference used for the check above; holding on to it would
    // make the next deletion copy all of "objects".
    objects = takeStore(&u->current, objectsKey);
    pbStoreDel(objects.ptr(), objectName);
    putOrDelete(&u->current, objectsKey, objects.get());
}

struct csUpdateObjects *csUpdateObjects(csUpdate *update) { return listObjects(update, nullptr); }

struct csUpdateObjects *csUpdateObjectsBySortName(csUpdate *update, pbString *sortName)
{
    PB_ASSERT(sortName);
    PB_ASSERT(pbNameUpperCaseOk( sortName, PB_TRUE ));
    return listObjects(update, sortName);
}

// Compares by the sort's name, so entries are found through their stored text and the sort object
// is needed only for this call.
struct csUpdateObjects *csUpdateObjectsBySort(csUpdate *update, pbSort *sort)
{
    PB_ASSERT(sort);
    auto sortName = pb::adopt(pbSortName(sort));
    return csUpdateObjectsBySortName(update, sortName.get());
}

}  // extern "C"
