/* A certificate store request's payload, to each of the three functions: a payload that is not
   exactly one store is refused before the functions see it (as their rows do), the check of one
   that is never aborts, and every request fails without an answer payload, since every platform
   operation fails here. */
#include "fuzz_support.h"
#include "ipc/function/ipc_function_payload_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/misc/zna_admin_certificate_store_private.h"

namespace zna_certificate_store_request_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    ipc___FunctionPayload decoded = {};
    if (!ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_STORE, payload.get(), &decoded)) return 0;
    for (PB_INT function : {ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_ADD, ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_DELETE,
                            ZNA_ADMIN___CERTIFICATE_STORE_FUNCTION_ENUM}) {
        pb::Ref<pbStore> answer;
        PBFUZZ_CHECK(!znaAdmin___CertificateStoreServe(function, decoded.store, answer.ptr()));
        PBFUZZ_CHECK(!answer);
    }
    ipc___FunctionPayloadClear(&decoded);
    return 0;
}

}  // namespace zna_certificate_store_request_fuzz
