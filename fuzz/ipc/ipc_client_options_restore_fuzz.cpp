/* Any store text as IPC client options: restoring never aborts; the plain store restores to equal
   options, and a full store restores to options whose full store is the same. */
#include "ipc/client/ipc_client_options_private.h"
#include "ipc_fuzz_support.h"

namespace ipc_client_options_restore_fuzz {

namespace {

void check(pbStore *store)
{
    auto options = pb::adopt(ipcClientOptionsRestore(store));
    auto plain = pb::adopt(ipcClientOptionsStore(options.get(), PB_FALSE));
    PBFUZZ_CHECK(ipcClientOptionsEquals(pb::adopt(ipcClientOptionsRestore(plain.get())).get(), options.get()));
    auto full = pb::adopt(ipcClientOptionsStore(options.get(), PB_TRUE));
    auto again = pb::adopt(ipcClientOptionsRestore(full.get()));
    PBFUZZ_CHECK(pbStoreCompare(pb::adopt(ipcClientOptionsStore(again.get(), PB_TRUE)).get(), full.get()) == 0);
    // A restored host passes the setter's check.
    if (auto host = pb::adopt(ipcClientOptionsHost(options.get()))) PBFUZZ_CHECK(ipc___ClientOptionsHostOk(host.get()));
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

}  // namespace ipc_client_options_restore_fuzz
