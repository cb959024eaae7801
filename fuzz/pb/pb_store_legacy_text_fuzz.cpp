/* Legacy text store: any bytes read without crashing, forgiving and strict; a store read is
   written again and reads back the same, strictly too (every line it writes is used). */
#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/deprecated/pb_deprecated_store_private.h"
#include "pb_fuzz_support.h"

namespace pb_store_legacy_text_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto store = pb::adopt(pbStoreLegacyTextTryDecodeFromBuffer(buffer.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAGS_ALL));
    PBFUZZ_CHECK(store.get() != nullptr);
    auto strict = pb::adopt(pb___StoreLegacyTextTryDecodeStrict(buffer.get()));
    if (strict) PBFUZZ_CHECK(pbStoreEquals(strict.get(), store.get()));
    auto again = pb::adopt(pbStoreLegacyTextTryEncodeToBuffer(store.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAG_LF));
    PBFUZZ_CHECK(again.get() != nullptr);
    auto back = pb::adopt(pbStoreLegacyTextTryDecodeFromBuffer(again.get(), PB_CHARSET_UTF_8, 0, PB_NLF_FLAGS_ALL));
    PBFUZZ_CHECK(back.get() != nullptr && pbStoreEquals(back.get(), store.get()));
    auto backStrict = pb::adopt(pb___StoreLegacyTextTryDecodeStrict(again.get()));
    PBFUZZ_CHECK(backStrict.get() != nullptr && pbStoreEquals(backStrict.get(), store.get()));
    return 0;
}

}  // namespace pb_store_legacy_text_fuzz
