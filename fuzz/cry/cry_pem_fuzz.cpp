/* Any bytes as PEM text: the decoders never abort, a single block is the vector's one block, and
   every block decoded re-encodes to text that decodes to an equal block (alone and as a bundle). */
#include "cry/base/cry_pem.h"
#include "cry/base/cry_pem_vector.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_pem_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto text = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto single = pb::adopt(cryPemTryDecode(text.get()));
    auto blocks = pb::adopt(cryPemVectorTryDecode(text.get()));
    if (single) {
        PBFUZZ_CHECK(blocks && pbVectorLength(blocks.get()) == 1);
        PBFUZZ_CHECK(cryPemEquals(single.get(), cryPemFrom(pbVectorBacking(blocks.get())[0])));
    }
    if (!blocks) return 0;
    for (PB_INT i = 0; i < pbVectorLength(blocks.get()); i++) {
        cryPem *pem = cryPemFrom(pbVectorBacking(blocks.get())[i]);
        auto encoded = pb::adopt(cryPemEncode(pem));
        auto again = pb::adopt(cryPemTryDecode(encoded.get()));
        PBFUZZ_CHECK(again && cryPemEquals(again.get(), pem));
    }
    auto bundle = pb::adopt(cryPemVectorEncode(blocks.get()));
    auto back = pb::adopt(cryPemVectorTryDecode(bundle.get()));
    PBFUZZ_CHECK(back && pbVectorEquals(back.get(), blocks.get()));
    return 0;
}

}  // namespace cry_pem_fuzz
