/* The component system's migration of 2024-04-02: the front end's "preset" in an object's meta data
   ("zentrelfe"."nodeWizard"."preset") becomes "zentrelfe"."objectInformationId". */
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "cs/update/cs_update_private.h"

namespace {

cs::Migration migration20240402 = {nullptr, nullptr, 4};
pbString *frontEndKey = nullptr;
pbString *objectInformationIdKey = nullptr;
pbString *nodeWizardKey = nullptr;
pbString *presetKey = nullptr;

/* The identifier of a preset: upper case, without '-', with '0' for every 'L' and 'Z'. */
pb::Ref<pbString> objectInformationId(pbString *preset)
{
    auto upper = pb::retain(preset);
    pbStringToUpper(upper.ptr());
    auto id = pb::adopt(pbStringCreate());
    for (PB_INT i = 0; i < pbStringLength(upper.get()); i++) {
        const PB_CHAR ch = pbStringCharAt(upper.get(), i);
        if (ch == '-') continue;
        pbStringAppendChar(id.ptr(), ch == 'L' || ch == 'Z' ? '0' : ch);
    }
    return id;
}

/* The object with its preset moved, or null when it has nothing to move. */
pb::Ref<struct csUpdateObject> movedPreset(pb::Ref<struct csUpdateObject> object)
{
    auto metaData = pb::adopt(csUpdateObjectMetaData(object.get()));
    auto frontEnd = pb::adopt(pbStoreStore(metaData.get(), frontEndKey));
    if (!frontEnd || pbStoreHasAddress(frontEnd.get(), objectInformationIdKey)) return {};
    auto nodeWizard = pb::adopt(pbStoreStore(frontEnd.get(), nodeWizardKey));
    if (!nodeWizard) return {};
    auto preset = pb::adopt(pbStoreValue(nodeWizard.get(), presetKey));
    if (!preset) return {};
    pbStoreDel(nodeWizard.ptr(), presetKey);
    pbStoreSetStore(frontEnd.ptr(), nodeWizardKey, nodeWizard.get());
    pbStoreSetValue(frontEnd.ptr(), objectInformationIdKey, objectInformationId(preset.get()).get());
    pbStoreSetStore(metaData.ptr(), frontEndKey, frontEnd.get());
    csUpdateObjectSetMetaData(object.ptr(), metaData.get());
    return object;
}

const cs::KeyText keys20240402[] = {{&frontEndKey, "zentrelfe"},
                                     {&objectInformationIdKey, "objectInformationId"},
                                     {&nodeWizardKey, "nodeWizard"},
                                     {&presetKey, "preset"}};

void update20240402Func(pbObj *, csUpdate **update)
{
    cs::runMigration(update, migration20240402, csUpdateObjects, movedPreset);
}

}  // namespace

extern "C" {

void cs___Update20240402Startup(void)
{
    cs::startMigration(migration20240402, "2024-04-02", update20240402Func, keys20240402);
}

void cs___Update20240402Shutdown(void) { cs::stopMigration(migration20240402, keys20240402); }

}  // extern "C"
