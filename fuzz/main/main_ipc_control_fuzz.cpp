/* The payload decoding of the IPC control functions: the first byte picks a start or an
   operation (with or without a store), the rest is the payload. Nothing aborts, a payload decodes
   only whole, and what decodes encodes back to the same bytes. */
#include "main/ipc/main_ipc_control_private.h"
#include "main_fuzz_support.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("main");
    pbfuzz::setInput(data, size);
    if (size == 0) return 0;
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy(data + 1, (PB_INT)size - 1));
    pb::Ref<pbIdentifier> identifier;
    auto enc = pb::adopt(pbEncoderCreate());
    switch (data[0] % 3) {
    case 0: {
        pb::Ref<pbString> flags;
        if (!main___IpcControlDecodeStart(payload.get(), identifier.ptr(), flags.ptr())) return 0;
        pbEncoderEncodeIdentifier(enc.get(), identifier.get());
        pbEncoderEncodeString(enc.get(), flags.get());
        break;
    }
    case 1:
        if (!main___IpcControlDecodeOperation(payload.get(), identifier.ptr(), nullptr)) return 0;
        pbEncoderEncodeIdentifier(enc.get(), identifier.get());
        break;
    default: {
        pb::Ref<pbStore> store;
        if (!main___IpcControlDecodeOperation(payload.get(), identifier.ptr(), store.ptr())) return 0;
        PBFUZZ_CHECK(store);
        pbEncoderEncodeIdentifier(enc.get(), identifier.get());
        pbEncoderEncodeStore(enc.get(), store.get());
        break;
    }
    }
    PBFUZZ_CHECK(identifier);
    PBFUZZ_CHECK(pbBufferEquals(pb::adopt(pbEncoderBuffer(enc.get())).get(), payload.get()));
    return 0;
}
