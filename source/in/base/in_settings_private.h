/* Settings that each carry a default marker beside their value (DNS and TCP options): one table of
   keys, kinds, defaults and lower bounds drives their reset, compare, store and restore. */
#pragma once

#include <span>

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"

namespace in::settings {

struct Setting {
    const char *key;
    bool boolean;
    PB_INT defaultValue;
    PB_INT minimum;  // integers below it are not restored
};

/* A setting's marker and value; booleans as 0 or 1. */
struct Slot {
    PB_INT isDefault;
    PB_INT value;
};

inline void reset(std::span<Slot> slots, std::span<const Setting> table)
{
    for (size_t i = 0; i < table.size(); i++) slots[i] = {1, table[i].defaultValue};
}

/* Marker first, then value, setting by setting. */
inline PB_INT compare(std::span<const Slot> a, std::span<const Slot> b)
{
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].isDefault != b[i].isDefault) return a[i].isDefault < b[i].isDefault ? -1 : 1;
        if (a[i].value != b[i].value) return a[i].value < b[i].value ? -1 : 1;
    }
    return 0;
}

/* The settings away from their defaults, or all with full. */
inline void store(pbStore **store, std::span<const Slot> slots, std::span<const Setting> table, PB_BOOL full)
{
    for (size_t i = 0; i < table.size(); i++) {
        if (!full && slots[i].isDefault) continue;
        if (table[i].boolean)
            pbStoreSetValueBoolCstr(store, table[i].key, -1, PB_BOOL_FROM(slots[i].value));
        else
            pbStoreSetValueIntCstr(store, table[i].key, -1, slots[i].value);
    }
}

/* Each readable value in range is set and clears its marker; the rest keep what they hold. */
inline void restore(pbStore *store, std::span<Slot> slots, std::span<const Setting> table)
{
    PB_ASSERT(store);
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i].boolean) {
            PB_BOOL b = PB_FALSE;
            if (pbStoreValueBoolCstr(store, &b, table[i].key, -1)) slots[i] = {0, b ? 1 : 0};
        } else {
            PB_INT v = 0;
            if (pbStoreValueIntCstr(store, &v, table[i].key, -1) && v >= table[i].minimum) slots[i] = {0, v};
        }
    }
}

}  // namespace in::settings
