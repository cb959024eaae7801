/* Store file header: any bytes decode without crashing; a success splits the input into the
   header and its trailing bytes, and the header written again decodes to the same fields. */
#include <string.h>

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_header.h"
#include "pb/runtime/pb_module_version.h"
#include "pb_fuzz_support.h"

namespace pb_header_decode_fuzz {

// Decodes the input as a header. A rejection need only carry a valid error code and ends the run;
// a success has its trailing part matched with the input's end, then the header is encoded,
// decoded again and compared with the first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbHeaderDecode(buffer.get(), nullptr));
    if (pbHeaderDecodeResultIsError(result.get())) {
        auto error = pb::adopt(pbHeaderDecodeResultError(result.get()));
        PBFUZZ_CHECK(PB_HEADER_DECODE_ERROR_CODE_OK(pbHeaderDecodeErrorCode(error.get())));
        return 0;
    }
    auto header = pb::adopt(pbHeaderDecodeResultHeader(result.get()));
    auto trailing = pb::adopt(pbHeaderDecodeResultTrailing(result.get()));
    const PB_INT n = pbBufferLength(trailing.get());
    // This bound must come first: a larger n would make the next line read from before the input.
    // With 10 bytes and 3 trailing, the comparison starts at data + 7.
    PBFUZZ_CHECK(n <= (PB_INT)size);
    PBFUZZ_CHECK(n == 0 || memcmp(pbBufferBacking(trailing.get()), data + size - n, (size_t)n) == 0);
    auto encoded = pb::adopt(pbHeaderEncode(header.get()));
    PBFUZZ_CHECK(encoded.get() != nullptr);
    auto again = pb::adopt(pbHeaderDecode(encoded.get(), nullptr));
    PBFUZZ_CHECK(pbHeaderDecodeResultIsSuccess(again.get()));
    auto second = pb::adopt(pbHeaderDecodeResultHeader(again.get()));
    // The adopted temporaries last until the end of the whole expression, so the pointers from
    // get() stay valid during the comparison.
    PBFUZZ_CHECK(pbStringEquals(pb::adopt(pbHeaderType(second.get())).get(), pb::adopt(pbHeaderType(header.get())).get()));
    PBFUZZ_CHECK(pbHeaderHasModuleVersion(second.get()) == pbHeaderHasModuleVersion(header.get()));
    PBFUZZ_CHECK(pbfuzz::sameStore(pb::adopt(pbHeaderStore(second.get())).get(), pb::adopt(pbHeaderStore(header.get())).get()));
    // Only the header was encoded, so the second decode must use up every byte.
    PBFUZZ_CHECK(pbBufferLength(pb::adopt(pbHeaderDecodeResultTrailing(again.get())).get()) == 0);
    return 0;
}

}  // namespace pb_header_decode_fuzz
