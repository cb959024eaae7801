/* Store standard text: any bytes decode without crashing; a store that decodes is written, and
   the text read back gives the same tree (locations aside) and the same text again. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_decode_standard_private.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb_fuzz_support.h"

namespace pb_store_standard_fuzz {

namespace {

pb::Ref<pbStore> decoded(const void *bytes, size_t size)
{
    auto result = pb::adopt(pb___StoreDecodeStandardBytes(bytes, (PB_INT)size, nullptr));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    auto first = decoded(data, size);
    if (!first) return 0;
    auto text = pb::adopt(pb___StoreEncodeStandardToBuffer(first.get()));
    PBFUZZ_CHECK(text.get() != nullptr);
    auto second = decoded(pbBufferBacking(text.get()), (size_t)pbBufferLength(text.get()));
    PBFUZZ_CHECK(second.get() != nullptr);
    PBFUZZ_CHECK(pbfuzz::sameStore(first.get(), second.get()));
    auto again = pb::adopt(pb___StoreEncodeStandardToBuffer(second.get()));
    PBFUZZ_CHECK(again.get() != nullptr);
    const PB_INT length = pbBufferLength(text.get());
    PBFUZZ_CHECK(pbBufferLength(again.get()) == length);
    PBFUZZ_CHECK(length == 0 || memcmp(pbBufferBacking(again.get()), pbBufferBacking(text.get()), (size_t)length) == 0);
    return 0;
}

}  // namespace pb_store_standard_fuzz
