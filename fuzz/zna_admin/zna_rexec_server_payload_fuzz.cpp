/* Any bytes as the payload of a remote execution request (the first byte picks which of the
   four): no abort, no leak; a channel name that decodes comes back from its own encoding (the
   payload's may be longer: integers need not be minimal), start options restore from their own
   store form, and a write's bytes lie inside the payload. */
#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/rexec/zna_admin_rexec_options.h"
#include "zna_admin/rexec/zna_admin_rexec_server_private.h"

namespace zna_rexec_server_payload_fuzz {

namespace {

enum Op { kStart, kStop, kRead, kWrite, kOps };

void checkOptions(znaAdminRexecOptions *options)
{
    PBFUZZ_CHECK(pb::adopt(znaAdminRexecOptionsCommand(options)));
    PBFUZZ_CHECK(znaAdminRexecOptionsRequestTimeout(options) >= 0);
    auto store = pb::adopt(znaAdminRexecOptionsStore(options, PB_TRUE));
    auto back = pb::adopt(znaAdminRexecOptionsTryRestore(store.get()));
    PBFUZZ_CHECK(back);
    PBFUZZ_CHECK(pbStoreEquals(pb::adopt(znaAdminRexecOptionsStore(back.get(), PB_TRUE)).get(), store.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    const unsigned op = pbfuzz::take(data, size) % kOps;
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto decoder = pb::adopt(pbDecoderCreate(payload.get()));
    auto name = pb::adopt(znaAdmin___RexecServerDecodeChannelName(decoder.get()));
    if (!name) return 0;
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(encoder.get(), name.get());
    auto again = pb::adopt(pbDecoderCreate(pb::adopt(pbEncoderBuffer(encoder.get())).get()));
    auto back = pb::adopt(znaAdmin___RexecServerDecodeChannelName(again.get()));
    PBFUZZ_CHECK(back && pbStringEquals(back.get(), name.get()) && pbDecoderRemaining(again.get()) == 0);
    const PB_INT length = pbDecoderOffset(decoder.get());
    PBFUZZ_CHECK(length <= (PB_INT)size);
    if (op == kStart) {
        PB_BOOL decoded = PB_FALSE;
        if (auto options = pb::adopt(znaAdmin___RexecServerDecodeOptions(decoder.get(), &decoded))) {
            PBFUZZ_CHECK(decoded);
            checkOptions(options.get());
        }
    } else if (op == kWrite) {
        if (auto bytes = pb::adopt(znaAdmin___RexecServerDecodeData(decoder.get())))
            PBFUZZ_CHECK(pbBufferLength(bytes.get()) <= (PB_INT)size - length);
    }
    return 0;
}

}  // namespace zna_rexec_server_payload_fuzz
