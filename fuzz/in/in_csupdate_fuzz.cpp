/* Migrating a configuration from store text through the networking module's six migrations: any
   store runs through them without an abort, and a second run changes nothing, also when the
   recorded version is taken away before each run so that every rewrite meets its own output. */
#include "cs/update/cs_update.h"
#include "in/csupdate/in_csupdate.h"
#include "in/csupdate/in_csupdate_private.h"
#include "in/in_module.h"
#include "in_fuzz_support.h"

namespace in_csupdate_fuzz {

namespace {

void runAll(csUpdate **update)
{
    for (auto func : {in___Csupdate20130104Func, in___Csupdate20171013Func, in___Csupdate20180703Func,
                      in___Csupdate20190306Func, in___Csupdate20200204Func, in___Csupdate20200219Func})
        func(nullptr, update);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto store = infuzz::store(data, size);
    if (!store) return 0;
    auto update = pb::adopt(csUpdateCreate(store.get()));
    runAll(update.ptr());
    auto migrated = pb::adopt(csUpdateCurrent(update.get()));
    runAll(update.ptr());
    auto second = pb::adopt(csUpdateCurrent(update.get()));
    PBFUZZ_CHECK(pbStoreCompare(second.get(), migrated.get()) == 0);

    csUpdateDelModuleVersion(update.ptr(), inModule());
    runAll(update.ptr());
    auto rewritten = pb::adopt(csUpdateCurrent(update.get()));
    csUpdateDelModuleVersion(update.ptr(), inModule());
    runAll(update.ptr());
    auto again = pb::adopt(csUpdateCurrent(update.get()));
    PBFUZZ_CHECK(pbStoreCompare(again.get(), rewritten.get()) == 0);
    return 0;
}

}  // namespace in_csupdate_fuzz
