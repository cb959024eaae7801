/* Any bytes as the request payload of an IPC file function (the first byte picks the function):
   the decoding step refuses it or reads values whose writer's form decodes to the same form
   again. */
#include <string.h>

#include "pb/runtime/pb_ref.h"
#include "res/res_ipc_file_private.h"
#include "res_fuzz_support.h"

namespace res_ipc_request_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    resfuzz::start(data, size);
    const PB_INT function = (PB_INT)(pbfuzz::take(data, size) % res___IpcFileFunctionCount());
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto written = pb::adopt(res___IpcFileDecodeRequest(function, payload.get()));
    if (!written) return 0;
    auto again = pb::adopt(res___IpcFileDecodeRequest(function, written.get()));
    PBFUZZ_CHECK(again);
    PBFUZZ_CHECK(pbBufferLength(again.get()) == pbBufferLength(written.get()));
    PBFUZZ_CHECK(memcmp(pbBufferBacking(again.get()), pbBufferBacking(written.get()),
                        (size_t)pbBufferLength(written.get())) == 0);
    return 0;
}

}  // namespace res_ipc_request_fuzz
