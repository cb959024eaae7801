/* Any bytes as an unsigned number: the value is not negative and writes back the input without its
   leading zero bytes (the one byte 0x00 for zero). */
#include <string.h>

#include "bn/bn_int.h"
#include "bn_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace bn_buffer_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bnfuzz::begin(data, size);
    auto buf = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto val = pb::adopt(bnIntCreateFromBuffer(buf.get()));
    PBFUZZ_CHECK(!bnIntIsNegative(val.get()));
    size_t skip = 0;
    while (skip < size && data[skip] == 0) skip++;
    auto out = pb::adopt(bnIntConvertToBufferUnsigned(val.get()));
    if (skip == size) {
        PBFUZZ_CHECK(bnIntIsZero(val.get()));
        PBFUZZ_CHECK(pbBufferLength(out.get()) == 1 && pbBufferBacking(out.get())[0] == 0);
    } else {
        PBFUZZ_CHECK(pbBufferLength(out.get()) == (PB_INT)(size - skip));
        PBFUZZ_CHECK(memcmp(pbBufferBacking(out.get()), data + skip, size - skip) == 0);
    }
    return 0;
}

}  // namespace bn_buffer_fuzz
