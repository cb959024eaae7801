/* Store hints: their names; a managed array is an array. */
#include "pb/base/pb_store_hints.h"

#include "pb/base/pb_flagset.h"
#include "pb/pb_private.h"

namespace {

constexpr pb::NamedValue kStoreHints[] = {
    PB_NAMED(PB_STORE_HINT_ARRAY),
    PB_NAMED(PB_STORE_HINT_ARRAY_MANAGED),
};

PB_INT storeHintsRules(PB_INT hints) { return (hints & PB_STORE_HINT_ARRAY) ? hints : 0; }

}  // namespace

PB_FLAGSET_DEFINE(pbStoreHints, pb___StoreHints, kStoreHints, storeHintsRules);
