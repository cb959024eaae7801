/* The component system's migration of 2000-01-01: stubs that an old version stored as disabled-object
   containers become the entry they contain, in wrapped form with the mode DISABLED. */
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "cs/cs_module.h"
#include "cs/cs_private.h"
#include "cs/object/cs_wrapped_options.h"
#include "cs/update/cs_update_backend.h"
#include "cs/update/cs_update_private.h"

namespace {

csUpdateBackend *backend20000101 = nullptr;
pb___ModuleVersion *version20000101 = nullptr;
pbString *stubSortName = nullptr;
pbString *typeKey = nullptr;
pbString *disabledObjectType = nullptr;
pbString *contentKey = nullptr;

/* The contained entry of a disabled-object container, or null. */
pb::Ref<struct csUpdateObject> containedObject(struct csUpdateObject *stub)
{
    auto config = pb::adopt(csUpdateObjectConfig(stub));
    auto type = pb::adopt(pbStoreValue(config.get(), typeKey));
    if (!type || !pbStringEquals(type.get(), disabledObjectType)) return {};
    auto content = pb::adopt(pbStoreStore(config.get(), contentKey));
    if (!content) return {};
    return pb::adopt(csUpdateObjectTryRestore(content.get()));
}

void update20000101Func(pbObj *, csUpdate **update)
{
    if (!cs::migrationDue(update, csModule(), 0)) return;
    auto stubs = pb::adopt(csUpdateObjectsBySortName(*update, stubSortName));
    for (PB_INT i = 0; i < csUpdateObjectsLength(stubs.get()); i++) {
        auto stub = pb::adopt(csUpdateObjectsObjectAt(stubs.get(), i));
        auto contained = containedObject(stub.get());
        if (!contained) continue;
        csUpdateObjectSetWrappedMode(contained.ptr(), CS_WRAPPED_MODE_DISABLED);
        csUpdateSetObject(update, pb::adopt(csUpdateObjectsNameAt(stubs.get(), i)).get(), contained.get());
    }
    csUpdateSetModuleVersion(update, csModule(), version20000101);
}

const cs::KeyText keys20000101[] = {{&stubSortName, "CS_STUB"},
                                     {&typeKey, "type"},
                                     {&disabledObjectType, "CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT"},
                                     {&contentKey, "content"}};

}  // namespace

extern "C" {

void cs___Update20000101Startup(void)
{
    cs::startKeyTexts(keys20000101);
    version20000101 = pbModuleVersionCreate(1, 0, 0, 0);
    backend20000101 = csUpdateBackendCreateCstr("2000-01-01", -1, update20000101Func, nullptr);
}

void cs___Update20000101Shutdown(void)
{
    csUpdateBackendRelease(backend20000101);
    backend20000101 = cs___Invalid<csUpdateBackend>();
    pbModuleVersionRelease(version20000101);
    version20000101 = cs___Invalid<pb___ModuleVersion>();
    cs::stopKeyTexts(keys20000101);
}

}  // extern "C"
