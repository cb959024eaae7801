/* Trace file and ring options from store text: any store restores without an abort, and the
   options restored from what they store, plain and full, equal them. */
#include "trio/file/trio_file_options.h"
#include "trio/split/trio_split_options.h"
#include "trio_fuzz_support.h"

namespace trio_options_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("trio");
    pbfuzz::setInput(data, size);
    auto store = triofuzz::store(data, size);
    if (!store) return 0;
    auto file = pb::adopt(trioFileOptionsRestore(store.get()));
    auto split = pb::adopt(trioSplitOptionsRestore(store.get()));
    for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
        auto fileBack = pb::adopt(trioFileOptionsRestore(pb::adopt(trioFileOptionsStore(file.get(), full)).get()));
        auto splitBack = pb::adopt(trioSplitOptionsRestore(pb::adopt(trioSplitOptionsStore(split.get(), full)).get()));
        // The short form leaves out what holds its default, which restores as the default again;
        // the full form drops the default marks, so it compares by its store.
        if (full) {
            PBFUZZ_CHECK(pbStoreEquals(pb::adopt(trioFileOptionsStore(fileBack.get(), full)).get(),
                                       pb::adopt(trioFileOptionsStore(file.get(), full)).get()));
            PBFUZZ_CHECK(pbStoreEquals(pb::adopt(trioSplitOptionsStore(splitBack.get(), full)).get(),
                                       pb::adopt(trioSplitOptionsStore(split.get(), full)).get()));
        } else {
            PBFUZZ_CHECK(trioFileOptionsEquals(fileBack.get(), file.get()));
            PBFUZZ_CHECK(trioSplitOptionsEquals(splitBack.get(), split.get()));
        }
    }
    return 0;
}

}  // namespace trio_options_fuzz
