/* Migrating a configuration from store text through the module's migration: any store runs
   through it without an abort and a second run changes nothing, also when the recorded version
   is taken away before each run so that the rewrite meets its own output. */
#include "cs/update/cs_update.h"
#include "ipc/csupdate/ipc_csupdate_private.h"
#include "ipc/ipc_module.h"
#include "ipc_fuzz_support.h"

namespace ipc_csupdate_fuzz {

namespace {

pb::Ref<pbStore> migrated(csUpdate **update)
{
    ipc___Csupdate20220401Func(nullptr, update);
    return pb::adopt(csUpdateCurrent(*update));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = ipcfuzz::begin(data, size);
    if (!store) return 0;
    auto update = pb::adopt(csUpdateCreate(store.get()));
    auto once = migrated(update.ptr());
    PBFUZZ_CHECK(pbStoreCompare(migrated(update.ptr()).get(), once.get()) == 0);
    csUpdateDelModuleVersion(update.ptr(), ipcModule());
    auto rewritten = migrated(update.ptr());
    csUpdateDelModuleVersion(update.ptr(), ipcModule());
    PBFUZZ_CHECK(pbStoreCompare(migrated(update.ptr()).get(), rewritten.get()) == 0);
    return 0;
}

}  // namespace ipc_csupdate_fuzz
