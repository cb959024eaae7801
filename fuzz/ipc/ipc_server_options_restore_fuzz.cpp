/* Any store text as IPC server options: restoring never aborts; the plain store restores to equal
   options, and a full store restores to options whose full store is the same (a full store sets
   every member, so only its full form comes back). */
#include "ipc/server/ipc_server_options.h"
#include "ipc_fuzz_support.h"

namespace ipc_server_options_restore_fuzz {

namespace {

void check(pbStore *store)
{
    auto options = pb::adopt(ipcServerOptionsRestore(store));
    auto plain = pb::adopt(ipcServerOptionsStore(options.get(), PB_FALSE));
    PBFUZZ_CHECK(ipcServerOptionsEquals(pb::adopt(ipcServerOptionsRestore(plain.get())).get(), options.get()));
    auto full = pb::adopt(ipcServerOptionsStore(options.get(), PB_TRUE));
    auto again = pb::adopt(ipcServerOptionsRestore(full.get()));
    PBFUZZ_CHECK(pbStoreCompare(pb::adopt(ipcServerOptionsStore(again.get(), PB_TRUE)).get(), full.get()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = ipcfuzz::begin(data, size);
    if (!store) return 0;
    check(store.get());
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++)
        if (auto sub = pb::adopt(pbStoreStoreAt(store.get(), i))) check(sub.get());
    return 0;
}

}  // namespace ipc_server_options_restore_fuzz
