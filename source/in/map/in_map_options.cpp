/* Map options: two optional fields and the store form of the name. */
#include "in/map/in_map_options.h"

#include "cs/object/cs_object_record.h"
#include "pb/base/pb_string.h"
#include "in/in_private.h"

struct inMapOptions {
    pbObj obj;
    pbObj *backendStack;
    pbString *backendStackName;
};

namespace {

void mapOptionsFree(pbObj *obj)
{
    auto *options = (inMapOptions *)obj;
    pb::replace(&options->backendStack, nullptr);
    pb::replace(&options->backendStackName, nullptr);
}

inMapOptions *mapOptionsRead(inMapOptions *options)
{
    PB_ASSERT(options);
    return options;
}

inMapOptions *mapOptionsEdit(inMapOptions **options) { return in::editable(options, inMapOptionsCreateFrom); }

}  // namespace

PB_TYPE_DEFINE(in, IN_MAP_OPTIONS, inMapOptions, inMapOptions, mapOptionsFree, nullptr, nullptr);

extern "C" {

inMapOptions *inMapOptionsCreate(void) { return inMapOptionsCreateObj(); }

inMapOptions *inMapOptionsCreateFrom(inMapOptions *source)
{
    PB_ASSERT(source);
    inMapOptions *options = inMapOptionsCreateObj();
    options->backendStack = in::retained(source->backendStack);
    options->backendStackName = in::retained(source->backendStackName);
    return options;
}

pbStore *inMapOptionsStore(inMapOptions *options)
{
    mapOptionsRead(options);
    pbStore *store = pbStoreCreate();
    if (options->backendStackName) pbStoreSetValueCstr(&store, "backendStackName", -1, options->backendStackName);
    return store;
}

inMapOptions *inMapOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(inMapOptionsCreate());
    if (auto name = pb::adopt(pbStoreValueCstr(store, "backendStackName", -1)))
        if (csObjectRecordNameOk(name.get())) inMapOptionsSetBackendStackName(options.ptr(), name.get());
    return options.release();
}

pbObj *inMapOptionsBackendStack(inMapOptions *options) { return in::retained(mapOptionsRead(options)->backendStack); }

PB_BOOL inMapOptionsHasBackendStack(inMapOptions *options)
{
    return PB_BOOL_FROM(mapOptionsRead(options)->backendStack);
}

void inMapOptionsSetBackendStack(inMapOptions **options, pbObj *backendStack)
{
    PB_ASSERT(backendStack);
    pb::replace(&mapOptionsEdit(options)->backendStack, pbObjRetain(backendStack));
}

void inMapOptionsDelBackendStack(inMapOptions **options)
{
    pb::replace(&mapOptionsEdit(options)->backendStack, nullptr);
}

pbString *inMapOptionsBackendStackName(inMapOptions *options)
{
    return in::retained(mapOptionsRead(options)->backendStackName);
}

PB_BOOL inMapOptionsHasBackendStackName(inMapOptions *options)
{
    return PB_BOOL_FROM(mapOptionsRead(options)->backendStackName);
}

void inMapOptionsSetBackendStackName(inMapOptions **options, pbString *backendStackName)
{
    PB_ASSERT(csObjectRecordNameOk( backendStackName ));
    pb::replace(&mapOptionsEdit(options)->backendStackName, pbStringRetain(backendStackName));
}

void inMapOptionsDelBackendStackName(inMapOptions **options)
{
    pb::replace(&mapOptionsEdit(options)->backendStackName, nullptr);
}

}  // extern "C"
