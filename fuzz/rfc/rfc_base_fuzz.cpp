/* Base decoders: the encoding and the flags come from the input, the rest is decoded. Whatever
   decodes, and the input itself encoded in every form, must come back unchanged. */
#include <cstring>

#include "pb/runtime/pb_ref.h"
#include "rfc/base/rfc_base.h"
#include "fuzz_support.h"

namespace rfc_base_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("rfc");
    pbfuzz::setInput(data, size);
    const rfcBaseEncoding encoding = pbfuzz::take(data, size) % 5;
    rfcBaseFlags flags = pbfuzz::take(data, size);
    flags |= (rfcBaseFlags)pbfuzz::take(data, size) << 8;
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));

    auto options = pb::adopt(rfcBaseOptionsCreate());
    rfcBaseOptionsSetFlags(options.ptr(), flags);
    auto decoded = pb::adopt(rfcBaseTryDecodeWithOptions(input.get(), encoding, options.get()));
    PBFUZZ_CHECK(!decoded || pbBufferLength(decoded.get()) <= (PB_INT)size);

    // Round trip of the raw bytes, laid out in lines, decoded with the newline leniency.
    rfcBaseOptionsSetFlags(options.ptr(), (flags & RFC_BASE_FLAG_ENCODE_OMIT_PADDING) |
                                              RFC_BASE_FLAG_ENCODE_ENSURE_TRAILING_NLF |
                                              RFC_BASE_FLAG_DECODE_IGNORE_NLF |
                                              RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_PADDING);
    rfcBaseOptionsSetOutputLineLength(options.ptr(), 1 + (flags >> 3) % 80);
    auto encoded = pb::adopt(rfcBaseEncodeWithOptions(input.get(), encoding, options.get()));
    auto back = pb::adopt(rfcBaseTryDecodeWithOptions(encoded.get(), encoding, options.get()));
    PBFUZZ_CHECK(back && pbBufferLength(back.get()) == (PB_INT)size &&
                 (!size || memcmp(pbBufferBacking(back.get()), data, size) == 0));
    return 0;
}

}  // namespace rfc_base_fuzz
