/* The component system's migration of 2000-01-01: stubs that an old version stored as disabled-object
   containers become the entry they contain, in wrapped form with the mode DISABLED. */
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "cs/object/cs_wrapped_options.h"
#include "cs/update/cs_update_private.h"

namespace {

cs::Migration migration20000101 = {nullptr, nullptr, 0};
pbString *stubSortName = nullptr;
pbString *typeKey = nullptr;
pbString *disabledObjectType = nullptr;
pbString *contentKey = nullptr;

const cs::KeyText keys20000101[] = {{&stubSortName, "CS_STUB"},
                                     {&typeKey, "type"},
                                     {&disabledObjectType, "CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT"},
                                     {&contentKey, "content"}};

/* The contained entry of a disabled-object container, wrapped DISABLED, or null. */
pb::Ref<struct csUpdateObject> containedObject(pb::Ref<struct csUpdateObject> stub)
{
    auto config = pb::adopt(csUpdateObjectConfig(stub.get()));
    auto type = pb::adopt(pbStoreValue(config.get(), typeKey));
    if (!type || !pbStringEquals(type.get(), disabledObjectType)) return {};
    auto content = pb::adopt(pbStoreStore(config.get(), contentKey));
    if (!content) return {};
    auto contained = pb::adopt(csUpdateObjectTryRestore(content.get()));
    if (contained) csUpdateObjectSetWrappedMode(contained.ptr(), CS_WRAPPED_MODE_DISABLED);
    return contained;
}

void update20000101Func(pbObj *, csUpdate **update)
{
    cs::runMigration(
        update, migration20000101, [](csUpdate *u) { return csUpdateObjectsBySortName(u, stubSortName); },
        containedObject);
}

}  // namespace

extern "C" {

void cs___Update20000101Startup(void)
{
    cs::startMigration(migration20000101, "2000-01-01", update20000101Func, keys20000101);
}

void cs___Update20000101Shutdown(void) { cs::stopMigration(migration20000101, keys20000101); }

}  // extern "C"
