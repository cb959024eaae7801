/* Any bytes as the payload of a request of "ipcAccessProbe": decoding never aborts, takes exactly
   one binary store, and the access it restores stores and restores again to the same store. */
#include "ipc/access/ipc_access.h"
#include "ipc/access/ipc_access_probe_private.h"
#include "ipc_fuzz_support.h"
#include "pb/deprecated/pb_decoder.h"

namespace ipc_access_probe_payload_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ipc");
    pbfuzz::setInput(data, size);
    auto payload = pb::adopt(pbBufferCreate());
    pbBufferAppendBytes(payload.ptr(), data, (PB_INT)size);
    auto acc = pb::adopt(ipc___AccessProbeIpcTryDecodePayload(payload.get()));
    auto decoder = pb::adopt(pbDecoderCreate(payload.get()));
    pb::Ref<pbStore> store;
    const bool one = pbDecoderTryDecodeStore(decoder.get(), store.ptr()) && pbDecoderRemaining(decoder.get()) == 0;
    PBFUZZ_CHECK(one == static_cast<bool>(acc));
    if (!acc) return 0;
    auto stored = pb::adopt(ipcAccessStore(acc.get()));
    auto again = pb::adopt(ipcAccessRestore(stored.get()));
    PBFUZZ_CHECK(pbStoreCompare(pb::adopt(ipcAccessStore(again.get())).get(), stored.get()) == 0);
    return 0;
}

}  // namespace ipc_access_probe_payload_fuzz
