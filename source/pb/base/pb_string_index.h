/* An index of values by string key for hot lookups among many: open addressing over one array of
   slots, each with the key's hash, so a lookup reads a slot or two and one key's text, where a
   sorted array bisects through a key object and its text per step. The keys are borrowed: each must
   live as long as its slot (the value's own copy, typically). Not synchronised; no order. */
#pragma once

#include <stddef.h>

#include <string_view>
#include <vector>

#include "pb/base/pb_string.h"

namespace pb {

/* Value: a pointer (or another type whose default value means none). */
template <class Value>
class StringIndex {
public:
    static size_t hashOf(pbString *key)
    {
        const char *bytes = reinterpret_cast<const char *>(pbStringBacking(key));
        return std::hash<std::string_view>()(std::string_view(bytes, (size_t)pbStringLength(key) * sizeof(PB_CHAR)));
    }

    size_t size() const { return used_; }

    /* The value of key; Value() when absent. */
    Value find(pbString *key) const
    {
        if (!used_) return Value();
        return probe(key, hashOf(key))->value;
    }

    /* Enters key with value unless key is there; gives the value key holds afterwards. */
    Value add(pbString *key, Value value)
    {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const size_t hash = hashOf(key);
        Slot *slot = probe(key, hash);
        if (slot->key) return slot->value;
        *slot = {hash, key, value};
        used_++;
        return value;
    }

    /* Takes key out when it maps to value; gives whether it did. The slots after it that probing
       could no longer reach move back into the hole. */
    bool remove(pbString *key, Value value)
    {
        if (!used_) return false;
        Slot *slot = probe(key, hashOf(key));
        if (!slot->key || slot->value != value) return false;
        const size_t mask = slots_.size() - 1;
        size_t hole = (size_t)(slot - slots_.data());
        for (size_t i = (hole + 1) & mask; slots_[i].key; i = (i + 1) & mask) {
            const size_t home = slots_[i].hash & mask;
            // The slot stays when its home lies cyclically in (hole, i].
            if (((i - home) & mask) < ((i - hole) & mask)) continue;
            slots_[hole] = slots_[i];
            hole = i;
        }
        slots_[hole] = {};
        used_--;
        return true;
    }

    /* Calls fn(key, value) for every entry, in no particular order; fn must not change the index. */
    template <class Fn>
    void forEach(Fn fn) const
    {
        for (const Slot &slot : slots_)
            if (slot.key) fn(slot.key, slot.value);
    }

    void clear()
    {
        std::vector<Slot>().swap(slots_);
        used_ = 0;
    }

private:
    struct Slot {
        size_t hash;
        pbString *key; /* null: empty */
        Value value;
    };

    /* The slot that holds key, or the empty slot where it would go. */
    Slot *probe(pbString *key, size_t hash) const
    {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot *slot = const_cast<Slot *>(&slots_[i]);
            if (!slot->key || (slot->hash == hash && (slot->key == key || pbStringEquals(slot->key, key)))) return slot;
        }
    }

    void grow()
    {
        std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot &slot : old)
            if (slot.key) *probe(slot.key, slot.hash) = slot;
    }

    std::vector<Slot> slots_; /* a power of two long, at most half used */
    size_t used_ = 0;
};

}  // namespace pb
