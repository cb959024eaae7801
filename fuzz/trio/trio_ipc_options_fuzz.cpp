/* Options of trace channels over IPC: any store text restores without an abort and what the
   options store restores to equal options; the same bytes read as a start payload (a channel
   identifier, then the options' store) decode and restore without an abort. */
#include "pb/deprecated/pb_decoder.h"
#include "trio/ipc/trio_ipc_options.h"
#include "trio_fuzz_support.h"

namespace trio_ipc_options_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("trio");
    pbfuzz::setInput(data, size);
    if (auto store = triofuzz::store(data, size)) {
        auto options = pb::adopt(trioIpcOptionsRestore(store.get()));
        for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
            auto back = pb::adopt(trioIpcOptionsRestore(pb::adopt(trioIpcOptionsStore(options.get(), full)).get()));
            if (full)
                PBFUZZ_CHECK(pbStoreEquals(pb::adopt(trioIpcOptionsStore(back.get(), full)).get(),
                                           pb::adopt(trioIpcOptionsStore(options.get(), full)).get()));
            else PBFUZZ_CHECK(pbObjEquals(trioIpcOptionsObj(back.get()), trioIpcOptionsObj(options.get())));
        }
    }
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto decoder = pb::adopt(pbDecoderCreate(payload.get()));
    pb::Ref<pbString> identifier;
    pb::Ref<pbStore> store;
    if (pbDecoderTryDecodeString(decoder.get(), identifier.ptr()) && pbDecoderTryDecodeStore(decoder.get(), store.ptr()))
        pb::adopt(trioIpcOptionsRestore(store.get()));
    return 0;
}

}  // namespace trio_ipc_options_fuzz
