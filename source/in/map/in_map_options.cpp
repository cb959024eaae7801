/* Map options: two optional fields; the name is stored, through a one-entry table
   (pb_options_table.h). */
#include "in/map/in_map_options.h"

#include "cs/object/cs_object_record.h"
#include "pb/base/pb_options_table.h"
#include "pb/base/pb_string.h"
#include "in/in_private.h"

namespace {

// Keeps a reference to a backend stack, a name for one, both or neither; setting one leaves the
// other as it is. Getters go through mapOptionsRead, while setters and deleters go through
// mapOptionsEdit, which may replace the caller's object. Only the name passes through this table,
// so the object is lost over a store and restore.
constexpr pb::options::Setting kMapSettings[] = {
    pb::options::text("backendStackName", nullptr, csObjectRecordNameOk).unmarked(),
};

}  // namespace

struct inMapOptions {
    pbObj obj;
    pbObj *backendStack;
    pb::options::Slot backendStackName;
};

namespace {

void mapOptionsFree(pbObj *obj)
{
    auto *options = (inMapOptions *)obj;
    pb::replace(&options->backendStack, nullptr);
    pb::options::release({&options->backendStackName, 1});
}

inMapOptions *mapOptionsRead(inMapOptions *options)
{
    PB_ASSERT(options);
    return options;
}

// With two holders of one object, an edit through one variable puts a copy there and the other
// holder keeps the old values. Callers must therefore write to the returned pointer, not to one
// read earlier.
inMapOptions *mapOptionsEdit(inMapOptions **options) { return in::editable(options, inMapOptionsCreateFrom); }

}  // namespace

PB_TYPE_DEFINE(in, IN_MAP_OPTIONS, inMapOptions, inMapOptions, mapOptionsFree, nullptr, nullptr);

extern "C" {

inMapOptions *inMapOptionsCreate(void) { return inMapOptionsCreateObj(); }

inMapOptions *inMapOptionsCreateFrom(inMapOptions *source)
{
    PB_ASSERT(source);
    inMapOptions *options = inMapOptionsCreateObj();
    // The copy shares the backend stack itself and takes its own reference, which mapOptionsFree
    // later drops.
    options->backendStack = in::retained(source->backendStack);
    pb::options::copy({&options->backendStackName, 1}, {&source->backendStackName, 1});
    return options;
}

pbStore *inMapOptionsStore(inMapOptions *options)
{
    mapOptionsRead(options);
    pbStore *store = pbStoreCreate();
    pb::options::store(&store, {&options->backendStackName, 1}, kMapSettings, PB_TRUE);
    return store;
}

inMapOptions *inMapOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(inMapOptionsCreate());
    pb::options::restore(store, {&options->backendStackName, 1}, kMapSettings);
    return options.release();
}

// The caller gets its own reference, or null when no object is set.
pbObj *inMapOptionsBackendStack(inMapOptions *options) { return in::retained(mapOptionsRead(options)->backendStack); }

PB_BOOL inMapOptionsHasBackendStack(inMapOptions *options)
{
    return PB_BOOL_FROM(mapOptionsRead(options)->backendStack);
}

void inMapOptionsSetBackendStack(inMapOptions **options, pbObj *backendStack)
{
    PB_ASSERT(backendStack);
    // The new reference is taken before replace drops the old one, so setting the object already
    // held is harmless.
    pb::replace(&mapOptionsEdit(options)->backendStack, pbObjRetain(backendStack));
}

void inMapOptionsDelBackendStack(inMapOptions **options)
{
    pb::replace(&mapOptionsEdit(options)->backendStack, nullptr);
}

pbString *inMapOptionsBackendStackName(inMapOptions *options)
{
    return in::retained(mapOptionsRead(options)->backendStackName.text);
}

PB_BOOL inMapOptionsHasBackendStackName(inMapOptions *options)
{
    return PB_BOOL_FROM(mapOptionsRead(options)->backendStackName.text);
}

void inMapOptionsSetBackendStackName(inMapOptions **options, pbString *backendStackName)
{
    // The same check stands in kMapSettings, so a name accepted here also passes on restore.
    PB_ASSERT(csObjectRecordNameOk( backendStackName ));
    pb::options::setText(mapOptionsEdit(options)->backendStackName, backendStackName);
}

void inMapOptionsDelBackendStackName(inMapOptions **options)
{
    // Null text means "not set", which the setter's check does not cover.
    pb::options::setText(mapOptionsEdit(options)->backendStackName, nullptr);
}

}  // extern "C"
