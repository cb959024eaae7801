/* Store value hints: their names. */
#include "pb/base/pb_store_value_hints.h"
#include "pb/base/pb_store_value_private.h"

#include "pb/base/pb_flagset.h"
#include "pb/pb_private.h"

namespace {

// Defines the text names of the null, bool, int and real hints through the flag-set macro, with no
// extra rule between the flags.
constexpr pb::NamedValue kStoreValueHints[] = {
    PB_NAMED(PB___STORE_VALUE_HINT_NULL),
    PB_NAMED(PB___STORE_VALUE_HINT_BOOL),
    PB_NAMED(PB___STORE_VALUE_HINT_INT),
    PB_NAMED(PB___STORE_VALUE_HINT_REAL),
};

}  // namespace

PB_FLAGSET_DEFINE(pb___StoreValueHints, pb___StoreValueHints, kStoreValueHints, nullptr);
