/* Shared by the store fuzz targets: a broken invariant prints the input before aborting (the
   runtime's abort handler would end the process before libFuzzer saves it), and stores compare
   without the locations a reader records. */
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "pb/base/pb_store.h"
#include "pb/base/pb_store_value.h"
#include "pb/runtime/pb_ref.h"

namespace pbfuzz {

inline const uint8_t *currentData;
inline size_t currentSize;

inline void setInput(const uint8_t *data, size_t size)
{
    currentData = data;
    currentSize = size;
}

[[noreturn]] inline void failed(const char *what)
{
    fprintf(stderr, "check failed: %s\ninput (hex): ", what);
    for (size_t i = 0; i < currentSize; i++) fprintf(stderr, "%02x", currentData[i]);
    fprintf(stderr, "\n");
    abort();
}

inline pb::Ref<pbStore> withoutLocations(pbStore *store)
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

inline bool sameStore(pbStore *a, pbStore *b)
{
    return pbStoreEquals(withoutLocations(a).get(), withoutLocations(b).get());
}

}  // namespace pbfuzz

#define PBFUZZ_CHECK(condition)                                                                    \
    do {                                                                                           \
        if (!(condition)) pbfuzz::failed(#condition);                                              \
    } while (0)
