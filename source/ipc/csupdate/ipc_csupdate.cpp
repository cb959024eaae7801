/* Migration of 2022-04-01 (to "ipc" 3.0): the TLS stack name of clients and servers moves from
   "inTlsStackName" to "insStackName". The old key stays: restoring the options ignores it. */
#include "ipc/csupdate/ipc_csupdate_private.h"

#include "cs/update/cs_update_backend.h"
#include "ipc/client/ipc_client.h"
#include "ipc/ipc_module.h"
#include "ipc/ipc_private.h"
#include "ipc/server/ipc_server.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// A document stored below major version 3, or with no version at all, has its client objects and
// then its server objects rewritten, and is stamped "3.0" only after both passes. A document
// already at 3 or above returns untouched. The backend made at startup ties the update function to
// its date and is held here until shutdown.
csUpdateBackend *backend = nullptr;

void rewriteConfig(pbStore **config)
{
    // A configuration that already has the new key keeps its value, even when the old key differs,
    // so a second run changes nothing.
    if (pbStoreHasValueCstr(*config, "insStackName", -1)) return;
    auto name = pb::adopt(pbStoreValueCstr(*config, "inTlsStackName", -1));
    if (name) pbStoreSetValueCstr(config, "insStackName", -1, name.get());
}

/* Every object of the sort is written back, changed or not. */
void rewriteSort(csUpdate **update, pbSort *sort)
{
    auto objects = pb::adopt(csUpdateObjectsBySort(*update, sort));
    for (PB_INT i = 0; i < csUpdateObjectsLength(objects.get()); i++) {
        auto object = pb::adopt(csUpdateObjectsObjectAt(objects.get(), i));
        auto config = pb::adopt(csUpdateObjectConfig(object.get()));
        PB_ASSERT(config);
        rewriteConfig(config.ptr());
        // The setter was given the address of config, so config is read again here. The change
        // reaches the document in two steps: configuration into object, then object into *update
        // under its own name.
        csUpdateObjectSetConfig(object.ptr(), config.get());
        csUpdateSetObject(update, pb::adopt(csUpdateObjectsNameAt(objects.get(), i)).get(), object.get());
    }
}

}  // namespace

extern "C" {

void ipc___Csupdate20220401Func(pbObj *, csUpdate **update)
{
    PB_ASSERT(update);
    PB_ASSERT(*update);
    auto stored = pb::adopt(csUpdateModuleVersion(*update, ipcModule()));
    // Only the major number counts: 2.9 is migrated, 3.0 and 4.1 are not.
    if (stored && pbModuleVersionMajor(stored.get()) >= 3) return;
    rewriteSort(update, ipcClientSort());
    rewriteSort(update, ipcServerSort());
    auto target = pb::adopt(pbModuleVersionTryCreateFromCstr("3.0", -1));
    PB_ASSERT(target);
    csUpdateSetModuleVersion(update, ipcModule(), target.get());
}

void ipc___CsupdateStartup(void)
{
    backend = csUpdateBackendCreateCstr("2022-04-01", -1, ipc___Csupdate20220401Func, nullptr);
}

void ipc___CsupdateShutdown(void)
{
    // Drops the reference first, because the next line overwrites the pointer.
    pb::replace(&backend, nullptr);
    backend = ipc___Invalid<csUpdateBackend>();
}

}  // extern "C"
