/* Migration of 2014-01-23 (to "trio" 3.0): trace components of the oldest layout, stored under the
   sort "TRIO_TRACE", become trace files; their configuration stays as it was. */
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_backend.h"
#include "cs/update/cs_update_object.h"
#include "cs/update/cs_update_objects.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "trio/trio_module.h"
#include "trio/trio_private.h"

namespace {

/* The newest major version still in the old layout. */
constexpr PB_INT kLastMajor = 2;

csUpdateBackend *registration = nullptr;
pb___ModuleVersion *target = nullptr;

void update20140123(pbObj *, csUpdate **update)
{
    PB_ASSERT(update);
    PB_ASSERT(*update);
    auto stored = pb::adopt(csUpdateModuleVersion(*update, trioModule()));
    if (stored && pbModuleVersionMajor(stored.get()) > kLastMajor) return;
    auto oldSort = pb::adopt(pbStringCreateFromCstr("TRIO_TRACE", -1));
    auto newSort = pb::adopt(pbStringCreateFromCstr("TRIO_FILE", -1));
    pb::Ref<struct csUpdateObjects> objects = pb::adopt(csUpdateObjectsBySortName(*update, oldSort.get()));
    for (PB_INT i = 0; i < csUpdateObjectsLength(objects.get()); i++) {
        auto object = pb::adopt(csUpdateObjectsObjectAt(objects.get(), i));
        csUpdateObjectSetSortName(object.ptr(), newSort.get());
        csUpdateSetObject(update, pb::adopt(csUpdateObjectsNameAt(objects.get(), i)).get(), object.get());
    }
    csUpdateSetModuleVersion(update, trioModule(), target);
}

}  // namespace

extern "C" {

void trio___Csupdate20140123Startup(void)
{
    target = pbModuleVersionTryCreateFromCstr("3.0", -1);
    PB_ASSERT(target);
    registration = csUpdateBackendCreateCstr("2014-01-23", -1, update20140123, nullptr);
}

void trio___Csupdate20140123Shutdown(void)
{
    pb::replace(&registration, nullptr);
    pb::replace(&target, nullptr);
}

}  // extern "C"
