/* Update objects: reading an object entry (unwrapping a CS_WRAPPED entry, taking the flags only
   from booleans) and writing it back in plain or wrapped form, with the entry's other members. */
#include "cs/update/cs_update_object.h"

#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/update/cs_update_private.h"
#include "cs/object/cs_wrapped_options.h"

// Turns an object entry into separate fields and back, hiding whether the entry is wrapped.
// csUpdateObjectTryRestore reads the entry, getters hand out references, setters first make the
// object in the caller's variable private, and csUpdateObjectStore builds a new entry from the
// fields. Members without a field travel in a store of their own, which is the base of the entry
// written. After creation the sort name and the three stores are never null, and the other
// functions rely on that. cs___UpdateObjectStartup has to run first, because it fills the keys.
struct csUpdateObject {
    pbObj obj;
    pbString *sortName;
    PB_BOOL isProtected;
    PB_BOOL visible;
    // Either -1 for a plain entry or a value that passes CS_WRAPPED_MODE_OK; this alone decides
    // which form csUpdateObjectStore writes.
    PB_INT wrappedMode;
    // Null means that the entry has no comment, which differs from an empty text.
    pbString *comment;
    pbStore *config;
    pbStore *metaData;
    pbStore *others; /* the entry's members that none of the fields above stands for */
};

namespace {

pbString *sortKey = nullptr;
pbString *configKey = nullptr;
pbString *protectedKey = nullptr;
pbString *visibleKey = nullptr;
pbString *commentKey = nullptr;
pbString *metaDataKey = nullptr;
pbString *modeKey = nullptr;
pbString *wrappedSortName = nullptr;

const cs::KeyText objectKeys[] = {{&sortKey, "sort"},         {&configKey, "config"},
                                  {&protectedKey, "protected"}, {&visibleKey, "visible"},
                                  {&commentKey, "comment"},     {&metaDataKey, "metaData"},
                                  {&modeKey, "mode"},           {&wrappedSortName, "CS_WRAPPED"}};

/* The keys of an entry that the update object stands for; the others are kept as they are. */
pbString **const entryKeys[] = {&sortKey, &configKey, &protectedKey, &visibleKey, &commentKey, &metaDataKey};

void updateObjectFree(pbObj *obj)
{
    auto *object = (struct csUpdateObject *)obj;
    if (object->sortName) pbStringRelease(object->sortName);
    if (object->comment) pbStringRelease(object->comment);
    if (object->config) pbStoreRelease(object->config);
    if (object->metaData) pbStoreRelease(object->metaData);
    if (object->others) pbStoreRelease(object->others);
}

// Setters go through here, so that a change reaches only the caller's variable and not other
// holders of the same object. The pointer returned is borrowed from *object.
struct csUpdateObject *editableObject(struct csUpdateObject **object)
{
    PB_ASSERT(object);
    PB_ASSERT(*object);
    return pb::makePrivate(object, csUpdateObjectCreateFrom);
}

/* The boolean an entry holds under the key, or the fallback when it holds none. */
PB_BOOL boolOr(pbStore *store, pbString *key, PB_BOOL fallback)
{
    // Left unset on purpose: it is read only when the call below reports that it found a boolean.
    PB_BOOL value;
    return pbStoreValueBool(store, &value, key) ? value : fallback;
}

// Counts the known keys present and compares with the entry's length. An entry with "sort",
// "config" and "trMark" has 2 known keys out of 3 members, so the known ones are deleted from a
// copy and "trMark" remains; with "sort" and "config" alone, 2 equals 2 and an empty store is
// enough.
pb::Ref<pbStore> othersOf(pbStore *entry)
{
    PB_INT own = 0;
    for (pbString **key : entryKeys) own += pbStoreHasAddress(entry, *key) ? 1 : 0;
    // Most entries have no other member: no copy to make.
    if (own == pbStoreLength(entry)) return pb::adopt(pbStoreCreate());
    // This reference shares the caller's store; the first deletion through it makes the copy, so
    // the entry being read stays as it is.
    auto others = pb::retain(entry);
    for (pbString **key : entryKeys) pbStoreDel(others.ptr(), *key);
    // Where the entry was read is no member of it.
    if (pbStoreHasLocation(others.get())) pbStoreDelLocation(others.ptr());
    return others;
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_UPDATE_OBJECT, csUpdateObject, struct csUpdateObject, updateObjectFree, nullptr, nullptr);

extern "C" {

void cs___UpdateObjectStartup(void)
{
    cs::startKeyTexts(objectKeys);
}

void cs___UpdateObjectShutdown(void)
{
    cs::stopKeyTexts(objectKeys);
}

struct csUpdateObject *csUpdateObjectCreate(pbString *sortName)
{
    PB_ASSERT(sortName);
    PB_ASSERT(pbNameUpperCaseOk( sortName, PB_TRUE ));
    // Protection and comment are not assigned below, so their defaults rest on the new object's
    // fields starting out as zero.
    struct csUpdateObject *object = csUpdateObjectCreateObj();
    object->sortName = pbStringRetain(sortName);
    object->visible = PB_TRUE;
    object->wrappedMode = -1;
    object->config = pbStoreCreate();
    object->metaData = pbStoreCreate();
    object->others = pbStoreCreate();
    return object;
}

// Strings and stores are shared by reference, not copied. A setter then swaps a pointer in the
// copy only, so the source keeps its values.
struct csUpdateObject *csUpdateObjectCreateFrom(struct csUpdateObject *source)
{
    PB_ASSERT(source);
    struct csUpdateObject *object = csUpdateObjectCreateObj();
    object->sortName = pbStringRetain(source->sortName);
    object->isProtected = source->isProtected;
    object->visible = source->visible;
    object->wrappedMode = source->wrappedMode;
    if (source->comment) object->comment = pbStringRetain(source->comment);
    object->config = pbStoreRetain(source->config);
    object->metaData = pbStoreRetain(source->metaData);
    object->others = pbStoreRetain(source->others);
    return object;
}

struct csUpdateObject *csUpdateObjectTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto sortName = pb::adopt(pbStoreValue(store, sortKey));
    // Checked here because csUpdateObjectCreate aborts on such a name; a bad entry in a document
    // gives null instead.
    if (!sortName || !pbNameUpperCaseOk(sortName.get(), PB_TRUE)) return nullptr;
    PB_INT wrappedMode = -1;
    pb::Ref<pbStore> config;
    // In a wrapped entry the outer "config" holds "mode", "sort" and "config" of the real object.
    // With an inner sort "CS_STUB", the object reads as a "CS_STUB" with the inner config, while
    // flags, comment and meta data still come from the outer entry.
    if (pbStringEquals(sortName.get(), wrappedSortName)) {
        auto inner = pb::adopt(pbStoreStore(store, configKey));
        if (!inner) return nullptr;
        auto modeName = pb::adopt(pbStoreValue(inner.get(), modeKey));
        wrappedMode = modeName ? csWrappedModeFromString(modeName.get()) : -1;
        // A missing or unknown mode must not stay -1, which would mark the entry as plain and
        // write it back without its wrapper.
        if (!CS_WRAPPED_MODE_OK(wrappedMode)) wrappedMode = CS_WRAPPED_MODE_FALLBACK;
        sortName = pb::adopt(pbStoreValue(inner.get(), sortKey));
        if (!sortName || !pbNameUpperCaseOk(sortName.get(), PB_TRUE)) return nullptr;
        config = pb::adopt(pbStoreStore(inner.get(), configKey));
    } else {
        config = pb::adopt(pbStoreStore(store, configKey));
    }
    auto object = pb::adopt(csUpdateObjectCreate(sortName.get()));
    struct csUpdateObject *o = object.get();
    o->wrappedMode = wrappedMode;
    // Without a "config" the empty store from csUpdateObjectCreate stays, which keeps the field
    // non-null. Otherwise release() hands the reference over to the object.
    if (config) pb::replace(&o->config, config.release());
    o->isProtected = boolOr(store, protectedKey, PB_FALSE);
    o->visible = boolOr(store, visibleKey, PB_TRUE);
    // The reference goes straight into the field, and null already means no comment.
    o->comment = pbStoreValue(store, commentKey);
    auto metaData = pb::adopt(pbStoreStore(store, metaDataKey));
    if (metaData) pb::replace(&o->metaData, metaData.release());
    pb::replace(&o->others, othersOf(store).release());
    return object.release();
}

pbStore *csUpdateObjectStore(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    // Starts from the unknown members. They contain none of the known keys, so a comment deleted
    // from the object cannot come back from here. The edits below copy the store and leave the
    // object's own one alone.
    auto entry = pb::retain(object->others);
    if (CS_WRAPPED_MODE_OK(object->wrappedMode)) {
        auto inner = pb::adopt(pbStoreCreate());
        auto modeName = pb::adopt(csWrappedModeToString(object->wrappedMode));
        pbStoreSetValue(inner.ptr(), modeKey, modeName.get());
        pbStoreSetValue(inner.ptr(), sortKey, object->sortName);
        pbStoreSetStore(inner.ptr(), configKey, object->config);
        // The outer entry takes the wrapper's sort and holds the inner store as its config, the
        // layout that csUpdateObjectTryRestore unwraps.
        pbStoreSetValue(entry.ptr(), sortKey, wrappedSortName);
        pbStoreSetStore(entry.ptr(), configKey, inner.get());
    } else {
        pbStoreSetValue(entry.ptr(), sortKey, object->sortName);
        pbStoreSetStore(entry.ptr(), configKey, object->config);
    }
    // Both flags are written even when they have their default, so an entry read without "visible"
    // comes back with it set to true.
    pbStoreSetValueBool(entry.ptr(), protectedKey, object->isProtected);
    pbStoreSetValueBool(entry.ptr(), visibleKey, object->visible);
    if (object->comment) pbStoreSetValue(entry.ptr(), commentKey, object->comment);
    pbStoreSetStore(entry.ptr(), metaDataKey, object->metaData);
    return entry.release();
}

pbString *csUpdateObjectSortName(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    return pbStringRetain(object->sortName);
}

// Changes the real sort. With a wrapped mode set, the new name is written to the inner store and
// the entry itself keeps "CS_WRAPPED".
void csUpdateObjectSetSortName(struct csUpdateObject **object, pbString *sortName)
{
    PB_ASSERT(sortName);
    PB_ASSERT(pbNameUpperCaseOk( sortName, PB_TRUE ));
    pb::replace(&editableObject(object)->sortName, pbStringRetain(sortName));
}

PB_BOOL csUpdateObjectProtected(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    return object->isProtected;
}

void csUpdateObjectSetProtected(struct csUpdateObject **object, PB_BOOL isProtected)
{
    // Any nonzero argument is stored as PB_TRUE, so the field holds one of two values only.
    editableObject(object)->isProtected = isProtected ? PB_TRUE : PB_FALSE;
}

PB_BOOL csUpdateObjectVisible(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    return object->visible;
}

void csUpdateObjectSetVisible(struct csUpdateObject **object, PB_BOOL visible)
{
    editableObject(object)->visible = visible ? PB_TRUE : PB_FALSE;
}

PB_INT csUpdateObjectWrappedMode(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    return object->wrappedMode;
}

PB_BOOL csUpdateObjectHasWrappedMode(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    return CS_WRAPPED_MODE_OK(object->wrappedMode);
}

// Setting a mode on a plain object makes csUpdateObjectStore write it wrapped, with sort and
// config moved inside. The value -1 aborts here; csUpdateObjectDelWrappedMode is the way back to
// the plain form.
void csUpdateObjectSetWrappedMode(struct csUpdateObject **object, PB_INT mode)
{
    PB_ASSERT(CS_WRAPPED_MODE_OK( mode ));
    editableObject(object)->wrappedMode = mode;
}

void csUpdateObjectDelWrappedMode(struct csUpdateObject **object) { editableObject(object)->wrappedMode = -1; }

// The caller releases the comment it gets, and has to expect null.
pbString *csUpdateObjectComment(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    return object->comment ? pbStringRetain(object->comment) : nullptr;
}

PB_BOOL csUpdateObjectHasComment(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    return object->comment != nullptr;
}

void csUpdateObjectSetComment(struct csUpdateObject **object, pbString *comment)
{
    PB_ASSERT(comment);
    pb::replace(&editableObject(object)->comment, pbStringRetain(comment));
}

// With the field null, csUpdateObjectStore leaves the "comment" key out altogether.
void csUpdateObjectDelComment(struct csUpdateObject **object) { pb::replace(&editableObject(object)->comment, nullptr); }

// Gives a reference to the shared store. A caller that edits it works on a copy and has to pass
// the result to csUpdateObjectSetConfig for the object to change.
pbStore *csUpdateObjectConfig(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    return pbStoreRetain(object->config);
}

void csUpdateObjectSetConfig(struct csUpdateObject **object, pbStore *config)
{
    PB_ASSERT(config);
    pb::replace(&editableObject(object)->config, pbStoreRetain(config));
}

pbStore *csUpdateObjectMetaData(struct csUpdateObject *object)
{
    PB_ASSERT(object);
    return pbStoreRetain(object->metaData);
}

// Replaces the meta data as a whole, so a caller that changes one member reads the store first,
// edits it and sets it again, as the migration of 2024-04-02 does.
void csUpdateObjectSetMetaData(struct csUpdateObject **object, pbStore *metaData)
{
    PB_ASSERT(metaData);
    pb::replace(&editableObject(object)->metaData, pbStoreRetain(metaData));
}

}  // extern "C"
