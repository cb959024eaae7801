/* Any bytes as a message: each reader either refuses them or reads values that its builder turns
   back into exactly the same bytes. */
#include <string.h>

#include "fuzz_support.h"
#include "ipc/transport/ipc_transport_message_private.h"
#include "pb/runtime/pb_ref.h"

namespace ipc_message_fuzz {

namespace {

// Lengths are compared first, so memcmp reads no further than either buffer reaches, and two empty
// buffers are equal without their backing pointers being used.
bool same(pbBuffer *a, pbBuffer *b)
{
    return pbBufferLength(a) == pbBufferLength(b) &&
           (pbBufferLength(a) == 0 || memcmp(pbBufferBacking(a), pbBufferBacking(b), (size_t)pbBufferLength(a)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ipc");
    pbfuzz::setInput(data, size);
    auto message = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    PB_INT number = 0;
    pb::Ref<pbString> function;
    pb::Ref<pbBuffer> channel, payload;
    int accepted = 0;
    if (ipc___TransportMessageTryDecodeRequest(message.get(), &number, function.ptr(), payload.ptr())) {
        accepted++;
        // The builder gets just the values the reader handed out, and the result is compared with
        // the whole message. A reader that skipped trailing bytes, or took a second spelling of
        // the same value, would fail here even though it decoded without trouble.
        auto again = pb::adopt(ipc___TransportMessageEncodeRequest(number, function.get(), payload.get()));
        PBFUZZ_CHECK(same(again.get(), message.get()));
    }
    if (ipc___TransportMessageTryDecodeResponse(message.get(), &number, payload.ptr())) {
        accepted++;
        auto again = pb::adopt(ipc___TransportMessageEncodeResponse(number, payload.get()));
        PBFUZZ_CHECK(same(again.get(), message.get()));
    }
    // This form yields a number and no payload, so the number alone must be enough to rebuild
    // every byte.
    if (ipc___TransportMessageTryDecodeErrorResponse(message.get(), &number)) {
        accepted++;
        auto again = pb::adopt(ipc___TransportMessageEncodeErrorResponse(number));
        PBFUZZ_CHECK(same(again.get(), message.get()));
    }
    if (ipc___TransportMessageTryDecodeNotify(message.get(), channel.ptr(), payload.ptr())) {
        accepted++;
        auto again = pb::adopt(ipc___TransportMessageEncodeNotify(channel.get(), payload.get()));
        PBFUZZ_CHECK(same(again.get(), message.get()));
    }
    // The type byte picks the one reader that may accept.
    PBFUZZ_CHECK(accepted <= 1);
    // A message that all four readers refuse passes; one that was accepted must also report a type
    // of at least 1.
    PBFUZZ_CHECK(!accepted || ipc___TransportMessageType(message.get()) >= 1);
    return 0;
}

}  // namespace ipc_message_fuzz
