/* Mail header tokens: each input byte is one code point (bytes from 0xF0 stand for characters
   far above ASCII). Decoding must never reach the classification abort of a raw value, and the
   re-encoded tokens, folded or not, must decode to the same raw values. */
#include <vector>

#include "pb/runtime/pb_ref.h"
#include "rfc/mail/rfc_mail_shf_token.h"
#include "fuzz_support.h"

namespace rfc_mail_fuzz {

namespace {

bool sameRawValues(pbVector *a, pbVector *b)
{
    if (pbVectorLength(a) != pbVectorLength(b)) return false;
    for (PB_INT i = 0; i < pbVectorLength(a); i++) {
        auto rawA = pb::adopt(rfcMailShfTokenRawValue(rfcMailShfTokenFrom(pbVectorBacking(a)[i])));
        auto rawB = pb::adopt(rfcMailShfTokenRawValue(rfcMailShfTokenFrom(pbVectorBacking(b)[i])));
        if (!pbStringEquals(rawA.get(), rawB.get())) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("rfc");
    pbfuzz::setInput(data, size);
    const unsigned wrap = pbfuzz::take(data, size);
    std::vector<PB_CHAR> chars;
    for (size_t i = 0; i < size; i++) chars.push_back(data[i] >= 0xF0 ? 0x1F600 + data[i] : data[i]);
    auto text = pb::adopt(pbStringCreateFromCharsCopy(chars.data(), (PB_INT)chars.size()));
    auto tokens = pb::adopt(rfcMailShfTokenVectorTryDecode(text.get()));
    if (!tokens) return 0;
    auto encoded = pb::adopt(rfcMailShfTokenVectorEncode(tokens.get(), wrap < 128 ? -1 : wrap - 128, wrap % 7));
    auto again = pb::adopt(rfcMailShfTokenVectorTryDecode(encoded.get()));
    PBFUZZ_CHECK(again && sameRawValues(tokens.get(), again.get()));
    rfcMailShfTokenVectorDelComments(tokens.ptr());
    return 0;
}

}  // namespace rfc_mail_fuzz
