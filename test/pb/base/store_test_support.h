/* Helpers shared by the store tests: building stores from short texts and reading them back. */
#pragma once

#include <string>

#include "container_test_support.h"
#include "pb/base/pb_store.h"

namespace pbtest {

using Store = pb::Ref<pbStore>;

inline Store emptyStore() { return pb::adopt(pbStoreCreate()); }
inline Store emptyArray() { return pb::adopt(pbStoreCreateArray()); }

inline std::string valueText(pbStore *store, const char *address)
{
    pb::Ref<pbString> value = pb::adopt(pbStoreValueCstr(store, address, -1));
    return value ? utf8(value.get()) : std::string("<none>");
}

inline std::string addressAt(pbStore *store, PB_INT idx)
{
    return utf8(pb::adopt(pbStoreAddressAt(store, idx)).get());
}

/* The addresses of a store joined by blanks. */
inline std::string addresses(pbStore *store)
{
    std::string out;
    for (PB_INT i = 0; i < pbStoreLength(store); i++) out += (i ? " " : "") + addressAt(store, i);
    return out;
}

}  // namespace pbtest
