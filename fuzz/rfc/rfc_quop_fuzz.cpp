/* Quoted-printable decoder with options from the input. The input itself, encoded with every
   line break escaped, must decode back unchanged, and no encoded line may exceed the limit. */
#include <cstring>

#include "pb/runtime/pb_ref.h"
#include "rfc/quop/rfc_quop.h"
#include "fuzz_support.h"

namespace rfc_quop_fuzz {

namespace {
// Given to the decoder as its input line break in the round trip, matching the CR LF pair at which
// the length scan splits lines.
constexpr PB_INT NLF_CRLF = 4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("rfc");
    pbfuzz::setInput(data, size);
    const unsigned flags = pbfuzz::take(data, size);
    const unsigned inputNlf = pbfuzz::take(data, size);
    const unsigned outputNlf = pbfuzz::take(data, size);
    const unsigned limit = pbfuzz::take(data, size);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));

    auto options = pb::adopt(rfcQuopOptionsCreate());
    rfcQuopOptionsSetFlags(options.ptr(), flags);
    rfcQuopOptionsSetDecodeInputNlf(options.ptr(), inputNlf);
    rfcQuopOptionsSetDecodeOutputNlf(options.ptr(), outputNlf);
    // A limit of 0 to 3 leaves the default in place: a line needs four characters to hold one
    // escaped byte and the = of a soft break, as in =0D=.
    if (limit >= 4) rfcQuopOptionsSetDecodeMaxInputLineLength(options.ptr(), limit);
    auto decoded = pb::adopt(rfcQuopTryDecodeWithOptions(input.get(), options.get()));
    // Leaves room for line breaks that grow, such as a lone LF written as CR LF.
    PBFUZZ_CHECK(!decoded || pbBufferLength(decoded.get()) <= 2 * (PB_INT)size + 2);

    auto plain = pb::adopt(rfcQuopOptionsCreate());
    rfcQuopOptionsSetEncodeInputNlf(plain.ptr(), 0);
    // Between 4 and 103; a limit of 250 gives 54.
    const PB_INT lineLength = 4 + limit % 100;
    rfcQuopOptionsSetEncodeOutputLineLength(plain.ptr(), lineLength);
    auto encoded = pb::adopt(rfcQuopEncodeWithOptions(input.get(), plain.get()));
    const uint8_t *text = pbBufferBacking(encoded.get());
    const PB_INT textLength = pbBufferLength(encoded.get());
    PB_INT lineStart = 0;
    // Runs one step past the text so that a last line without a break is measured too. In ab CR LF
    // cd the checks fall at 2 and 6, each for a length of 2.
    for (PB_INT i = 0; i <= textLength; i++) {
        if (i == textLength || (text[i] == '\r' && i + 1 < textLength && text[i + 1] == '\n')) {
            PBFUZZ_CHECK(i - lineStart <= lineLength);
            lineStart = i + 2;
        }
    }
    rfcQuopOptionsSetDecodeInputNlf(plain.ptr(), NLF_CRLF);
    // The decoder is held to the limit the encoder was given; a refusal leaves back null and fails
    // the check.
    rfcQuopOptionsSetDecodeMaxInputLineLength(plain.ptr(), lineLength);
    auto back = pb::adopt(rfcQuopTryDecodeWithOptions(encoded.get(), plain.get()));
    PBFUZZ_CHECK(back && pbBufferLength(back.get()) == (PB_INT)size &&
                 (!size || memcmp(pbBufferBacking(back.get()), data, size) == 0));
    return 0;
}

}  // namespace rfc_quop_fuzz
