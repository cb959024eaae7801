/* Any store text as X.509 stack options: restore never aborts, and the options stored in full with
   private data restore to options that store alike, plain and full. */
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry_fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_stack_options_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecode(buffer.get(), nullptr));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (!store) return 0;
    auto options = pb::adopt(cryX509StackOptionsRestore(store.get()));
    for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
        auto once = pb::adopt(cryX509StackOptionsStore(options.get(), full, PB_TRUE));
        auto again = pb::adopt(cryX509StackOptionsRestore(once.get()));
        auto twice = pb::adopt(cryX509StackOptionsStore(again.get(), full, PB_TRUE));
        PBFUZZ_CHECK(pbStoreEquals(once.get(), twice.get()));
        // Only the markers of members a full store writes may differ; the plain form keeps them.
        if (!full) PBFUZZ_CHECK(cryX509StackOptionsEquals(again.get(), options.get()));
    }
    return 0;
}

}  // namespace cry_x509_stack_options_fuzz
