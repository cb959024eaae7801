/* The payload decoding of the IPC control functions: the first byte picks a start or an
   operation (with or without a store), the rest is the payload. Nothing aborts, a payload decodes
   only whole, and what decodes encodes to bytes that decode to the same again. Text that is not
   UTF-8 decodes with replacement characters, so the first encoding need not equal the input. */
#include "main/ipc/main_ipc_control_private.h"
#include "main_fuzz_support.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_encoder.h"

namespace main_ipc_control_fuzz {

namespace {

/* The payload decoded as the kind asks and encoded again, or null when it does not decode. */
pb::Ref<pbBuffer> roundTrip(int kind, pbBuffer *payload)
{
    static constexpr PB_INT kShapes[] = {MAIN___IPC_CONTROL_START_PAYLOAD, MAIN___IPC_CONTROL_OPERATION_PAYLOAD,
                                         MAIN___IPC_CONTROL_SET_PAYLOAD};
    ipc___FunctionPayload decoded = {};
    if (!ipc___FunctionPayloadTryDecode(kShapes[kind], payload, &decoded)) return {};
    PBFUZZ_CHECK(decoded.identifier);
    PBFUZZ_CHECK(!decoded.string == (kind != 0));
    PBFUZZ_CHECK(!decoded.store == (kind != 2));
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeIdentifier(enc.get(), decoded.identifier);
    if (decoded.string) pbEncoderEncodeString(enc.get(), decoded.string);
    if (decoded.store) pbEncoderEncodeStore(enc.get(), decoded.store);
    ipc___FunctionPayloadClear(&decoded);
    return pb::adopt(pbEncoderBuffer(enc.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("main");
    pbfuzz::setInput(data, size);
    if (size == 0) return 0;
    const int kind = data[0] % 3;
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy(data + 1, (PB_INT)size - 1));
    auto once = roundTrip(kind, payload.get());
    if (!once) return 0;
    auto twice = roundTrip(kind, once.get());
    PBFUZZ_CHECK(twice);
    PBFUZZ_CHECK(pbBufferEquals(twice.get(), once.get()));
    return 0;
}

}  // namespace main_ipc_control_fuzz
