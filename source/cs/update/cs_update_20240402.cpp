/* The component system's migration of 2024-04-02: the front end's "preset" in an object's meta data
   ("zentrelfe"."nodeWizard"."preset") becomes "zentrelfe"."objectInformationId". */
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "cs/cs_module.h"
#include "cs/cs_private.h"
#include "cs/update/cs_update_backend.h"
#include "cs/update/cs_update_private.h"

namespace {

csUpdateBackend *backend20240402 = nullptr;
pb___ModuleVersion *version20240402 = nullptr;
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

/* The meta data with the preset moved, or null when the object has nothing to move. */
pb::Ref<pbStore> movedPreset(pbStore *metaData)
{
    auto frontEnd = pb::adopt(pbStoreStore(metaData, frontEndKey));
    if (!frontEnd || pbStoreHasAddress(frontEnd.get(), objectInformationIdKey)) return {};
    auto nodeWizard = pb::adopt(pbStoreStore(frontEnd.get(), nodeWizardKey));
    if (!nodeWizard) return {};
    auto preset = pb::adopt(pbStoreValue(nodeWizard.get(), presetKey));
    if (!preset) return {};
    pbStoreDel(nodeWizard.ptr(), presetKey);
    pbStoreSetStore(frontEnd.ptr(), nodeWizardKey, nodeWizard.get());
    pbStoreSetValue(frontEnd.ptr(), objectInformationIdKey, objectInformationId(preset.get()).get());
    auto moved = pb::retain(metaData);
    pbStoreSetStore(moved.ptr(), frontEndKey, frontEnd.get());
    return moved;
}

void update20240402Func(pbObj *, csUpdate **update)
{
    if (!cs::migrationDue(update, csModule(), 4)) return;
    auto objects = pb::adopt(csUpdateObjects(*update));
    for (PB_INT i = 0; i < csUpdateObjectsLength(objects.get()); i++) {
        auto object = pb::adopt(csUpdateObjectsObjectAt(objects.get(), i));
        auto metaData = movedPreset(pb::adopt(csUpdateObjectMetaData(object.get())).get());
        if (!metaData) continue;
        csUpdateObjectSetMetaData(object.ptr(), metaData.get());
        csUpdateSetObject(update, pb::adopt(csUpdateObjectsNameAt(objects.get(), i)).get(), object.get());
    }
    csUpdateSetModuleVersion(update, csModule(), version20240402);
}

const cs::KeyText keys20240402[] = {{&frontEndKey, "zentrelfe"},
                                     {&objectInformationIdKey, "objectInformationId"},
                                     {&nodeWizardKey, "nodeWizard"},
                                     {&presetKey, "preset"}};

}  // namespace

extern "C" {

void cs___Update20240402Startup(void)
{
    cs::startKeyTexts(keys20240402);
    version20240402 = pbModuleVersionCreate(5, 0, 0, 0);
    backend20240402 = csUpdateBackendCreateCstr("2024-04-02", -1, update20240402Func, nullptr);
}

void cs___Update20240402Shutdown(void)
{
    csUpdateBackendRelease(backend20240402);
    backend20240402 = cs___Invalid<csUpdateBackend>();
    pbModuleVersionRelease(version20240402);
    version20240402 = cs___Invalid<pb___ModuleVersion>();
    cs::stopKeyTexts(keys20240402);
}

}  // extern "C"
