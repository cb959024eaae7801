/* Store decoding with header and guess: any bytes decode without crashing; a store read is
   written again with the header record found (or none) and reads back the same. */
#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_header.h"
#include "pb/base/pb_string.h"
#include "pb_fuzz_support.h"

namespace pb_store_decode_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecode(buffer.get(), nullptr));
    if (pbStoreDecodeResultIsError(result.get())) {
        auto error = pb::adopt(pbStoreDecodeResultError(result.get()));
        PBFUZZ_CHECK(PB_STORE_DECODE_ERROR_CODE_OK(pbStoreDecodeErrorCode(error.get())));
        return 0;
    }
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    auto record = pb::adopt(pbStoreDecodeResultHeader(result.get()));
    if (!record) record = pb::adopt(pbStoreHeaderCreate(pb::adopt(pbStringCreateFromCstr("FUZZ", -1)).get()));
    auto encoded = pb::adopt(pbStoreEncode(store.get(), record.get()));
    PBFUZZ_CHECK(encoded.get() != nullptr);
    auto back = pb::adopt(pbStoreTryDecode(encoded.get(), nullptr, nullptr));
    PBFUZZ_CHECK(back.get() != nullptr);
    // The legacy forms keep texts only, so a tree read from them is compared as it is.
    PBFUZZ_CHECK(pbfuzz::sameStore(back.get(), store.get()));
    return 0;
}

}  // namespace pb_store_decode_fuzz
