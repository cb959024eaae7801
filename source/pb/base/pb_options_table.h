/* The settings table of an options type: each setting's store key, kind, default and what
   restores, and one slot a setting in the object. The table drives reset, copy, compare, store
   and restore, so a type writes none of them key by key. C++ only, inline: each library
   compiles its own copy. */
#pragma once

#include <span>

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace pb::options {

enum class Kind : unsigned char {
    Int,    // a store integer
    Bool,   // a store boolean; the slot holds 0 or 1
    Enum,   // an enumerant's upper-case name
    Flags,  // a flag set's names joined by "|"
    Text,   // a string; none while the slot's text is null
};

struct Setting {
    const char *key;
    Kind kind;
    PB_INT byDefault = 0;
    // A default marker: set while the setting holds its default, and then stored only in full.
    // Without one the setting is always stored (text: whenever there is one).
    bool marked = true;
    // Int: what restores; a value equal to none restores too when withNone is set.
    PB_INT minimum = PB_INT_MIN;
    PB_INT maximum = PB_INT_MAX;
    bool withNone = false;
    PB_INT none = 0;
    // Enum and Flags: the stored form; an enumeration's fromString gives -1 for a name it lacks.
    pbString *(*toString)(PB_INT) = nullptr;
    PB_INT (*fromString)(pbString *) = nullptr;
    // Flags: what the setter makes of a word, applied to a restored one too (null: as read).
    PB_INT (*fit)(PB_INT) = nullptr;
    // Text: the default (null: none) and the check a restored text must pass (null: any text).
    const char *defaultText = nullptr;
    PB_BOOL (*textOk)(pbString *) = nullptr;

    /* The same setting without a default marker. */
    constexpr Setting unmarked() const
    {
        Setting s = *this;
        s.marked = false;
        return s;
    }
    /* The same integer setting, restoring none as well. */
    constexpr Setting orNone(PB_INT noneValue) const
    {
        Setting s = *this;
        s.withNone = true;
        s.none = noneValue;
        return s;
    }
};

constexpr Setting integer(const char *key, PB_INT byDefault, PB_INT minimum, PB_INT maximum = PB_INT_MAX)
{
    return {.key = key, .kind = Kind::Int, .byDefault = byDefault, .minimum = minimum, .maximum = maximum};
}

constexpr Setting boolean(const char *key, bool byDefault)
{
    return {.key = key, .kind = Kind::Bool, .byDefault = byDefault ? 1 : 0};
}

constexpr Setting enumeration(const char *key, PB_INT byDefault, pbString *(*toString)(PB_INT),
                              PB_INT (*fromString)(pbString *))
{
    return {.key = key, .kind = Kind::Enum, .byDefault = byDefault, .toString = toString, .fromString = fromString};
}

constexpr Setting flags(const char *key, PB_INT byDefault, pbString *(*toString)(PB_INT),
                        PB_INT (*fromString)(pbString *), PB_INT (*fit)(PB_INT) = nullptr)
{
    return {.key = key,
            .kind = Kind::Flags,
            .byDefault = byDefault,
            .toString = toString,
            .fromString = fromString,
            .fit = fit};
}

constexpr Setting text(const char *key, const char *byDefault = nullptr, PB_BOOL (*textOk)(pbString *) = nullptr)
{
    return {.key = key, .kind = Kind::Text, .defaultText = byDefault, .textOk = textOk};
}

/* A setting's marker and value (Text: its text, which the slot holds a reference to). */
struct Slot {
    PB_INT isDefault;
    PB_INT value;
    pbString *text;
};

inline void setValue(Slot &slot, PB_INT value)
{
    slot.isDefault = 0;
    slot.value = value;
}

/* A reference of its own to text, or none. */
inline void setText(Slot &slot, pbString *text)
{
    slot.isDefault = 0;
    pb::replace(&slot.text, text ? pbStringRetain(text) : nullptr);
}

inline void setDefault(Slot &slot, const Setting &setting)
{
    slot.isDefault = setting.marked ? 1 : 0;
    slot.value = setting.byDefault;
    pb::replace(&slot.text, setting.defaultText ? pbStringCreateFromCstr(setting.defaultText, -1) : nullptr);
}

inline void reset(std::span<Slot> slots, std::span<const Setting> table)
{
    PB_ASSERT(slots.size() == table.size());
    for (size_t i = 0; i < table.size(); i++) setDefault(slots[i], table[i]);
}

/* Into the zeroed slots of a new object. */
inline void copy(std::span<Slot> to, std::span<const Slot> from)
{
    for (size_t i = 0; i < from.size(); i++) {
        to[i] = from[i];
        if (to[i].text) pbStringRetain(to[i].text);
    }
}

/* For the type's free function. */
inline void release(std::span<Slot> slots)
{
    for (Slot &slot : slots) pb::replace(&slot.text, nullptr);
}

/* Setting by setting: marker, value, then text (none before any). */
inline PB_INT compare(std::span<const Slot> a, std::span<const Slot> b)
{
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].isDefault != b[i].isDefault) return a[i].isDefault < b[i].isDefault ? -1 : 1;
        if (a[i].value != b[i].value) return a[i].value < b[i].value ? -1 : 1;
        if (!a[i].text || !b[i].text) {
            if (a[i].text != b[i].text) return a[i].text ? 1 : -1;
        } else if (PB_INT c = pbObjCompare(pbStringObj(a[i].text), pbStringObj(b[i].text))) {
            return c;
        }
    }
    return 0;
}

/* The settings away from their defaults, or all with full; a Text only when there is one. */
inline void store(pbStore **store, std::span<const Slot> slots, std::span<const Setting> table, PB_BOOL full)
{
    for (size_t i = 0; i < table.size(); i++) {
        const Setting &setting = table[i];
        const Slot &slot = slots[i];
        if (!full && slot.isDefault) continue;
        switch (setting.kind) {
        case Kind::Int:
            pbStoreSetValueIntCstr(store, setting.key, -1, slot.value);
            break;
        case Kind::Bool:
            pbStoreSetValueBoolCstr(store, setting.key, -1, PB_BOOL_FROM(slot.value));
            break;
        case Kind::Enum:
        case Kind::Flags:
            pbStoreSetValueCstr(store, setting.key, -1, pb::adopt(setting.toString(slot.value)).get());
            break;
        case Kind::Text:
            if (slot.text) pbStoreSetValueCstr(store, setting.key, -1, slot.text);
            break;
        }
    }
}

/* Sets slot from the value at the setting's key when it is readable and accepted. */
inline bool restoreOne(pbStore *store, Slot &slot, const Setting &setting)
{
    PB_INT v = 0;
    if (setting.kind == Kind::Int) {
        if (!pbStoreValueIntCstr(store, &v, setting.key, -1)) return false;
        if ((v < setting.minimum || v > setting.maximum) && !(setting.withNone && v == setting.none)) return false;
    } else if (setting.kind == Kind::Bool) {
        PB_BOOL b = PB_FALSE;
        if (!pbStoreValueBoolCstr(store, &b, setting.key, -1)) return false;
        v = b ? 1 : 0;
    } else {
        auto text = pb::adopt(pbStoreValueCstr(store, setting.key, -1));
        if (!text) return false;
        if (setting.kind == Kind::Text) {
            if (setting.textOk && !setting.textOk(text.get())) return false;
            setText(slot, text.get());
            return true;
        }
        v = setting.fromString(text.get());
        if (setting.kind == Kind::Enum && v < 0) return false;
        if (setting.kind == Kind::Flags && setting.fit) v = setting.fit(v);
    }
    setValue(slot, v);
    return true;
}

/* A readable value that the setting accepts is set and clears the marker; the rest keep what
   they hold. Returns how many were set. */
inline size_t restore(pbStore *store, std::span<Slot> slots, std::span<const Setting> table)
{
    PB_ASSERT(store);
    size_t restored = 0;
    for (size_t i = 0; i < table.size(); i++) {
        if (restoreOne(store, slots[i], table[i])) restored++;
    }
    return restored;
}

}  // namespace pb::options
