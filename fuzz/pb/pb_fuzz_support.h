/* Shared by the pb fuzz targets: stores compare without the locations a reader records. */
#pragma once

#include "fuzz_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_store_value.h"
#include "pb/base/pb_store_value_private.h"
#include "pb/runtime/pb_ref.h"

namespace pbfuzz {

// Drops the locations from a store tree, the store's own first and then each member's, going down
// into nested stores by recursion. sameStore passes both sides through this, so trees read from
// different bytes compare by content.
inline pb::Ref<pbStore> withoutLocations(pbStore *store)
{
    auto copy = pb::retain(store);
    pbStoreDelLocation(copy.ptr());
    for (PB_INT i = 0; i < pbStoreLength(copy.get()); i++) {
        pbObj *member = pb___StoreMemberAt(copy.get(), i);
        if (member->sort == pbStoreSort()) {
            auto sub = withoutLocations((pbStore *)member);
            // The stripped sub-store is a reference of its own, so it has to be put back at index
            // i to become part of the copy.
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
