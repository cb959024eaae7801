/* Punycode with a limit from the input: encoding code points decodes back to them within the
   limit, and decoding the same input as text never aborts and keeps to the limit. */
#include "in/dns/in_dns_punycode.h"
#include "in_dns_fuzz_support.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace in_punycode_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    const unsigned limitByte = pbfuzz::take(data, size);
    const PB_INT limit = limitByte == 0xFF ? -1 : (PB_INT)(limitByte % 80);
    const std::u32string text = indnsfuzz::codePoints(data, size);
    auto source = pb::adopt(pbStringCreateFromCharsCopy(reinterpret_cast<const PB_CHAR *>(text.data()), (PB_INT)text.size()));

    auto encoded = pb::adopt(inDnsPunycodeTryEncode(source.get(), limit));
    if (encoded) {
        PBFUZZ_CHECK(limit < 0 || pbStringLength(encoded.get()) <= limit);
        auto back = pb::adopt(inDnsPunycodeTryDecode(encoded.get(), -1));
        PBFUZZ_CHECK(back && pbStringEquals(back.get(), source.get()));
    } else if (limit < 0) {
        // Without a limit only U+10FFFF refuses to encode (the counters stay far from overflow
        // at the lengths a fuzzer reaches).
        PBFUZZ_CHECK(text.find(U'\U0010FFFF') != std::u32string::npos);
    }
    auto decoded = pb::adopt(inDnsPunycodeTryDecode(source.get(), limit));
    PBFUZZ_CHECK(!decoded || limit < 0 || pbStringLength(decoded.get()) <= limit);
    return 0;
}

}  // namespace in_punycode_fuzz
