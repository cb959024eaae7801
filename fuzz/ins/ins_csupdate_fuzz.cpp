/* Migrating a configuration from store text through the module's two migrations: any store runs
   through them without an abort, and a second run changes nothing, also when the recorded
   versions are taken away before it so that every rewrite meets its own output. */
#include "cs/update/cs_update.h"
#include "in/in_module.h"
#include "ins/csupdate/ins_csupdate_private.h"
#include "ins/ins_module.h"
#include "ins_fuzz_support.h"

namespace ins_csupdate_fuzz {

namespace {

pb::Ref<pbStore> runBoth(csUpdate **update)
{
    ins___Csupdate20220401Func(nullptr, update);
    ins___Csupdate20220915Func(nullptr, update);
    return pb::adopt(csUpdateCurrent(*update));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = insfuzz::begin(data, size);
    if (!store) return 0;
    auto update = pb::adopt(csUpdateCreate(store.get()));
    auto migrated = runBoth(update.ptr());
    PBFUZZ_CHECK(pbStoreCompare(runBoth(update.ptr()).get(), migrated.get()) == 0);
    csUpdateDelModuleVersion(update.ptr(), inModule());
    csUpdateDelModuleVersion(update.ptr(), insModule());
    auto rewritten = runBoth(update.ptr());
    csUpdateDelModuleVersion(update.ptr(), inModule());
    csUpdateDelModuleVersion(update.ptr(), insModule());
    PBFUZZ_CHECK(pbStoreCompare(runBoth(update.ptr()).get(), rewritten.get()) == 0);
    return 0;
}

}  // namespace ins_csupdate_fuzz
