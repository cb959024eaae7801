/* Items kept in a dictionary under each item's own key, in key order, and their store
   form, an array of the items' stores. A statistics family keeps its process snapshots by
   identifier this way and a statistics result its families by name. The owner checks the
   arguments and makes itself private before an edit; these functions take its dictionary. */
#pragma once

#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

namespace pb {

/* Traits: the types Item and Key; itemFrom and keyFrom, the checked casts of the dictionary's
   objects; keyOf, the item's key (a new reference); itemStore, the item's store; itemRestore,
   the item from a store (null when the store is not one). */
template <class Traits>
struct KeyedItems {
    using Item = typename Traits::Item;
    using Key = typename Traits::Key;

    /* What restore does with an item that is not a store or does not restore. */
    enum class Invalid { kFail, kSkip };

    static PB_INT length(pbDict *items) { return pbDictLength(items); }
    static Key *keyAt(pbDict *items, PB_INT idx) { return Traits::keyFrom(pbDictKeyAt(items, idx)); }
    static Item *at(pbDict *items, PB_INT idx) { return Traits::itemFrom(pbDictValueAt(items, idx)); }
    static pbVector *vector(pbDict *items) { return pbDictValuesVector(items); }
    static PB_BOOL has(pbDict *items, Key *key) { return pbDictHasObjKey(items, (pbObj *)key); }
    static void del(pbDict **items, Key *key) { pbDictDelObjKey(items, (pbObj *)key); }

    /* Under the item's own key, replacing one with the same key. */
    static void set(pbDict **items, Item *item)
    {
        auto key = pb::adopt(Traits::keyOf(item));
        pbDictSetObjKey(items, (pbObj *)key.get(), (pbObj *)item);
    }

    /* The vector's items in place of the dictionary's (the owner checked their sort). */
    static void setVector(pbDict **items, pbVector *vec)
    {
        pbDictClear(items);
        const PB_INT length = pbVectorLength(vec);
        for (PB_INT i = 0; i < length; i++) {
            auto item = pb::adopt(Traits::itemFrom(pbVectorObjAt(vec, i)));
            set(items, item.get());
        }
    }

    /* The items' stores as an array under key; no key when there is no item. */
    static void store(pbStore **store, const char *key, pbDict *items)
    {
        const PB_INT length = pbDictLength(items);
        if (length == 0) return;
        auto array = pb::adopt(pbStoreCreateArray());
        for (PB_INT i = 0; i < length; i++) {
            auto item = pb::adopt(at(items, i));
            auto sub = pb::adopt(Traits::itemStore(item.get()));
            pbStoreAppendStore(array.ptr(), sub.get());
        }
        pbStoreSetStoreCstr(store, key, -1, array.get());
    }

    /* Sets the items of the array under key. No key: nothing to do. False when key holds no array or
       an item is invalid and invalid is kFail; with kSkip those are passed over. */
    static bool restore(pbDict **items, pbStore *store, const char *key, Invalid invalid)
    {
        if (!pbStoreHasAddressCstr(store, key, -1)) return true;
        const bool skip = invalid == Invalid::kSkip;
        auto array = pb::adopt(pbStoreStoreCstr(store, key, -1));
        if (!array) return skip;
        const PB_INT length = pbStoreLength(array.get());
        for (PB_INT i = 0; i < length; i++) {
            auto sub = pb::adopt(pbStoreHasStoreAt(array.get(), i) ? pbStoreStoreAt(array.get(), i) : nullptr);
            auto item = pb::adopt(sub ? Traits::itemRestore(sub.get()) : nullptr);
            if (item) {
                set(items, item.get());
            } else if (!skip) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace pb
