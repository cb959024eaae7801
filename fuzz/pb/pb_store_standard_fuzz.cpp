/* Store standard text: any bytes decode without crashing; a store that decodes is written, and
   the text read back gives the same tree (locations aside) and the same text again. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/runtime/pb_ref.h"

namespace {

pb::Ref<pbStore> withoutLocations(pbStore *store)
{
    auto copy = pb::retain(store);
    pbStoreDelLocation(copy.ptr());
    for (PB_INT i = 0; i < pbStoreLength(copy.get()); i++) {
        pbObj *member = pb___StoreMemberAt(copy.get(), i);
        if (member->sort == pbStoreSort()) {
            auto sub = withoutLocations((pbStore *)member);
            pbStoreSetStoreAt(copy.ptr(), i, sub.get());
        } else {
            auto value = pb::retain((pb___StoreVal *)member);
            pb___StoreValueDelLocation(value.ptr());
            pb___StoreSetValueAt(copy.ptr(), i, value.get());
        }
    }
    return copy;
}

pb::Ref<pbStore> decoded(const void *bytes, size_t size)
{
    auto result = pb::adopt(pb___StoreDecodeStandardBytes(bytes, (PB_INT)size, nullptr));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

const uint8_t *currentData;
size_t currentSize;

/* The runtime's abort handler ends the process before libFuzzer could save the input, so a broken
   invariant prints it first. */
void failed(const char *what)
{
    fprintf(stderr, "check failed: %s\ninput (hex): ", what);
    for (size_t i = 0; i < currentSize; i++) fprintf(stderr, "%02x", currentData[i]);
    fprintf(stderr, "\n");
    abort();
}

#define check(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) failed(#condition);                                                      \
    } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    currentData = data;
    currentSize = size;
    auto first = decoded(data, size);
    if (!first) return 0;
    auto text = pb::adopt(pb___StoreEncodeStandardToBuffer(first.get()));
    check(text.get() != nullptr);
    auto second = decoded(pbBufferBacking(text.get()), (size_t)pbBufferLength(text.get()));
    check(second.get() != nullptr);
    check(pbStoreEquals(withoutLocations(first.get()).get(), withoutLocations(second.get()).get()));
    auto again = pb::adopt(pb___StoreEncodeStandardToBuffer(second.get()));
    check(again.get() != nullptr);
    const PB_INT length = pbBufferLength(text.get());
    check(pbBufferLength(again.get()) == length);
    check(length == 0 || memcmp(pbBufferBacking(again.get()), pbBufferBacking(text.get()), (size_t)length) == 0);
    return 0;
}
