/* What the trace file's and the ring's options share: where they write, named by a path text or by
   a resource name, beside a settings table whose first setting is that text. The name comes after
   the text in compare and store, then the table's other settings. */
#pragma once

#include <span>

#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "res/res_name.h"

PB_EXTERN_C_BEGIN

/* The path to write: the text decoded when there is one, else the name resolved; null when the
   one given yields none. */
pbPath *trio___TargetPath(pbString *optionalText, resName *optionalName);

PB_EXTERN_C_END

namespace trio::target {

using pb::options::Setting;
using pb::options::Slot;

/* A null name first; names by their texts. */
inline PB_INT compareNames(resName *a, resName *b)
{
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    auto textA = pb::adopt(resNameEncode(a));
    auto textB = pb::adopt(resNameEncode(b));
    return pbObjCompare(pbStringObj(textA.get()), pbStringObj(textB.get()));
}

inline PB_INT compare(std::span<const Slot> a, resName *nameA, std::span<const Slot> b, resName *nameB)
{
    if (PB_INT c = pb::options::compare(a.first(1), b.first(1))) return c;
    if (PB_INT c = compareNames(nameA, nameB)) return c;
    return pb::options::compare(a.subspan(1), b.subspan(1));
}

inline void store(pbStore **store, std::span<const Slot> slots, std::span<const Setting> table, const char *nameKey,
                  resName *name, PB_BOOL full)
{
    pb::options::store(store, slots.first(1), table.first(1), full);
    if (name) pbStoreSetValueCstr(store, nameKey, -1, pb::adopt(resNameEncode(name)).get());
    pb::options::store(store, slots.subspan(1), table.subspan(1), full);
}

/* A name text that does not decode is passed over, as the table passes over what it refuses. */
inline void restore(pbStore *store, std::span<Slot> slots, std::span<const Setting> table, const char *nameKey,
                    resName **name)
{
    pb::options::restore(store, slots, table);
    auto text = pb::adopt(pbStoreValueCstr(store, nameKey, -1));
    if (text) pb::replace(name, resNameTryDecode(text.get()));
}

/* The accessors of an options type laid out as { pbObj obj; Slot settings[]; resName *name; },
   with the path text in settings[0]: each API function is a line over one of these. Editors make
   the caller's value private first. */
template <class Options, const auto &table, Options *(*createFrom)(Options *)>
struct Access {
    static Options *checked(Options *options)
    {
        PB_ASSERT(options);
        return options;
    }
    static Options *editable(Options **options)
    {
        PB_ASSERT(options);
        PB_ASSERT(*options);
        return pb::makePrivate(options, createFrom);
    }

    static PB_INT value(Options *options, size_t setting) { return checked(options)->settings[setting].value; }
    static PB_BOOL isDefault(Options *options, size_t setting)
    {
        return checked(options)->settings[setting].isDefault != 0;
    }
    static void setValue(Options **options, size_t setting, PB_INT v)
    {
        pb::options::setValue(editable(options)->settings[setting], v);
    }
    static void setDefault(Options **options, size_t setting)
    {
        pb::options::setDefault(editable(options)->settings[setting], table[setting]);
    }

    static PB_BOOL hasText(Options *options) { return checked(options)->settings[0].text != nullptr; }
    static PB_BOOL hasName(Options *options) { return checked(options)->name != nullptr; }
    static pbString *text(Options *options) { return pb::retain(checked(options)->settings[0].text).release(); }
    static void setText(Options **options, pbString *optionalText)
    {
        pb::options::setText(editable(options)->settings[0], optionalText);
    }
    static resName *name(Options *options) { return pb::retain(checked(options)->name).release(); }
    static void setName(Options **options, resName *optionalName)
    {
        pb::replace(&editable(options)->name, optionalName ? resNameRetain(optionalName) : nullptr);
    }

    static Options *create(Options *(*createObj)())
    {
        Options *options = createObj();
        pb::options::reset(options->settings, table);
        return options;
    }
    static Options *copy(Options *(*createObj)(), Options *source)
    {
        Options *options = createObj();
        pb::options::copy(options->settings, checked(source)->settings);
        options->name = source->name ? resNameRetain(source->name) : nullptr;
        return options;
    }
    static void release(Options *options)
    {
        pb::options::release(options->settings);
        pb::replace(&options->name, nullptr);
    }
    static PB_INT compare(Options *a, Options *b) { return target::compare(a->settings, a->name, b->settings, b->name); }
    static pbStore *store(Options *options, const char *nameKey, PB_BOOL full)
    {
        auto result = pb::adopt(pbStoreCreate());
        target::store(result.ptr(), checked(options)->settings, table, nameKey, options->name, full);
        return result.release();
    }
    static void restore(pbStore *store, Options *options, const char *nameKey)
    {
        target::restore(store, options->settings, table, nameKey, &options->name);
    }
};

}  // namespace trio::target
