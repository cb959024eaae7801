/* JSON options: ten settings with default marks, driven by one table (pb_options_table.h); copy on
   write, store and restore. */
#include "pb/json/pb_json_options.h"

#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/json/pb_json_flags.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_normal_form.h"
#include "pb/unicode/pb_unicode_normalizer.h"

namespace {

// Keeps the settings in an array of slots, with this enumeration as the index into both the slots
// and the table of defaults and converters, so enumeration and table must stay in the same order.
// Getters read a slot directly; setters first make the caller's object private and then write the
// slot. One shared built-in object, filled at start-up, is what pbJsonOptionsCreate hands out and
// what pbJsonOptionsRestore starts from, so start-up must run before either. Resetting, storing
// and restoring go through the same table.
enum : size_t {
    kFlags,
    kDecodeCharset,
    kDecodeCharsetFlags,
    kDecodeMaxDepth,
    kDecodeNlfFlags,
    kDecodeUnicodeNormalForm,
    kEncodeCharset,
    kEncodeCharsetFlags,
    kEncodeIndent,
    kEncodeNlfFlags,
    // Stays last, because it sizes both the table and the slot array.
    kCount
};

namespace opts = pb::options;

// Entries are matched to the enumeration by position alone: kDecodeMaxDepth is 3, and entry 3 is
// "decodeMaxDepth" with default 50. Two numeric entries swapped by mistake would still compile,
// and each setting would then get the other's default and converters.
constexpr opts::Setting kJsonSettings[kCount] = {
    opts::flags("flags", 0, pbJsonFlagsToString, pbJsonFlagsFromString, pbJsonFlagsNormalize),
    opts::enumeration("decodeCharset", PB_CHARSET_UTF_8, pbCharsetToString, pbCharsetFromString),
    opts::flags("decodeCharsetFlags", PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER, pbCharsetFlagsToString,
                pbCharsetFlagsFromString, pbCharsetFlagsNormalize),
    opts::integer("decodeMaxDepth", 50, 1),
    opts::flags("decodeNlfFlags", PB_NLF_FLAGS_ALL, pbNlfFlagsToString, pbNlfFlagsFromString, pbNlfFlagsNormalize),
    opts::enumeration("decodeUnicodeNormalForm", PB_UNICODE_NORMAL_FORM_C, pbUnicodeNormalFormToString,
                      pbUnicodeNormalFormFromString),
    opts::enumeration("encodeCharset", PB_CHARSET_UTF_8, pbCharsetToString, pbCharsetFromString),
    opts::flags("encodeCharsetFlags", 0, pbCharsetFlagsToString, pbCharsetFlagsFromString, pbCharsetFlagsNormalize),
    opts::text("encodeIndent", "\t"),
    opts::flags("encodeNlfFlags", PB_NLF_FLAG_LF, pbNlfFlagsToString, pbNlfFlagsFromString, pbNlfFlagsNormalize),
};

}  // namespace

struct pbJsonOptions {
    // Must stay the first member, since optionsFree casts a pbObj pointer straight to
    // pbJsonOptions.
    pbObj obj;
    pb::options::Slot slots[kCount];
};

PB_TYPE_CREATE_DECLARE(pbJsonOptions, pbJsonOptions);

namespace {

// Holds a reference of its own from start-up to shutdown. An object from pbJsonOptionsCreate
// therefore has at least two holders at first, so a setter copies it and leaves the defaults
// alone.
pbJsonOptions *builtIn = nullptr;

void optionsFree(pbObj *obj) { opts::release(((pbJsonOptions *)obj)->slots); }

// Gives a reference into the object, not a copy, so it may be used only while opt is alive.
const opts::Slot &slot(pbJsonOptions *opt, size_t idx)
{
    PB_ASSERT(opt);
    return opt->slots[idx];
}

// Needs the address of the caller's pointer, because making the object private can put a different
// object there.
opts::Slot &slotToChange(pbJsonOptions **opt, size_t idx)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    pb::makePrivate(opt, pbJsonOptionsCreateFrom);
    // Picked only after makePrivate: a slot taken earlier could belong to the shared object, and
    // writing it would change the setting for its other holders.
    return (*opt)->slots[idx];
}

void set(pbJsonOptions **opt, size_t idx, PB_INT value) { opts::setValue(slotToChange(opt, idx), value); }
// Goes through slotToChange as well, so returning to a default can also replace the caller's
// object with a private copy.
void setDefault(pbJsonOptions **opt, size_t idx) { opts::setDefault(slotToChange(opt, idx), kJsonSettings[idx]); }
// Reads the stored mark; the value is not compared with the table.
PB_BOOL isDefault(pbJsonOptions *opt, size_t idx) { return PB_BOOL_FROM(slot(opt, idx).isDefault); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_JSON_OPTIONS, pbJsonOptions, pbJsonOptions, optionsFree, nullptr, nullptr);

extern "C" {

// Creates the one object that is filled from the table. Other new objects get their slots by
// copying an existing object, so they need no reset.
void pb___JsonOptionsStartup(void)
{
    builtIn = pbJsonOptionsCreateObj();
    opts::reset(builtIn->slots, kJsonSettings);
}

// Gives up the module's reference and clears the pointer, after which the assertions in
// pbJsonOptionsCreate and pbJsonOptionsRestore no longer hold.
void pb___JsonOptionsShutdown(void) { pb::replace(&builtIn, nullptr); }

// Makes no new object: each call adds a reference to the built-in one, which the caller must
// release.
pbJsonOptions *pbJsonOptionsCreate(void)
{
    PB_ASSERT(builtIn);
    return pbJsonOptionsRetain(builtIn);
}

// Copies the slots, default marks included, into a new object even if nobody else holds opt, which
// makes it fit as the copy function for makePrivate.
pbJsonOptions *pbJsonOptionsCreateFrom(pbJsonOptions *opt)
{
    PB_ASSERT(opt);
    pbJsonOptions *o = pbJsonOptionsCreateObj();
    opts::copy(o->slots, opt->slots);
    return o;
}

pbStore *pbJsonOptionsStore(pbJsonOptions *opt, PB_BOOL full)
{
    PB_ASSERT(opt);
    // The adopting holder owns the store while it is filled; release then hands that reference to
    // the caller.
    auto store = pb::adopt(pbStoreCreate());
    opts::store(store.ptr(), opt->slots, kJsonSettings, full);
    return store.release();
}

// Applies the store on top of a copy of the built-in options, so a setting the store does not set
// keeps its default.
pbJsonOptions *pbJsonOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    PB_ASSERT(builtIn);
    // A separate copy is needed because restoring writes the slots in place, without slotToChange.
    // If nothing was set, the holder drops this copy on return.
    auto opt = pb::adopt(pbJsonOptionsCreateFrom(builtIn));
    // A store that sets nothing gives the shared built-in options themselves.
    if (opts::restore(store, opt->slots, kJsonSettings) == 0) return pbJsonOptionsCreate();
    return opt.release();
}

PB_INT pbJsonOptionsFlags(pbJsonOptions *opt) { return slot(opt, kFlags).value; }
// Normalises before storing, so PB_JSON_FLAG_ENCODE_PACKED without SINGLE_LINE is lost: 32 & 0x1F
// stores 0, while 48 & 0x3F stores 48. Setting the two flags in separate calls works only if the
// second call passes both.
void pbJsonOptionsSetFlags(pbJsonOptions **opt, PB_INT flags) { set(opt, kFlags, pbJsonFlagsNormalize(flags)); }
PB_BOOL pbJsonOptionsFlagsDefault(pbJsonOptions *opt) { return isDefault(opt, kFlags); }
void pbJsonOptionsSetFlagsDefault(pbJsonOptions **opt) { setDefault(opt, kFlags); }

PB_INT pbJsonOptionsDecodeCharset(pbJsonOptions *opt) { return slot(opt, kDecodeCharset).value; }
void pbJsonOptionsSetDecodeCharset(pbJsonOptions **opt, PB_INT charset)
{
    PB_ASSERT(PB_CHARSET_OK( charset ));
    set(opt, kDecodeCharset, charset);
}
PB_BOOL pbJsonOptionsDecodeCharsetDefault(pbJsonOptions *opt) { return isDefault(opt, kDecodeCharset); }
void pbJsonOptionsSetDecodeCharsetDefault(pbJsonOptions **opt) { setDefault(opt, kDecodeCharset); }

PB_INT pbJsonOptionsDecodeCharsetFlags(pbJsonOptions *opt) { return slot(opt, kDecodeCharsetFlags).value; }
void pbJsonOptionsSetDecodeCharsetFlags(pbJsonOptions **opt, PB_INT flags)
{
    set(opt, kDecodeCharsetFlags, pbCharsetFlagsNormalize(flags));
}
PB_BOOL pbJsonOptionsDecodeCharsetFlagsDefault(pbJsonOptions *opt) { return isDefault(opt, kDecodeCharsetFlags); }
void pbJsonOptionsSetDecodeCharsetFlagsDefault(pbJsonOptions **opt) { setDefault(opt, kDecodeCharsetFlags); }

PB_INT pbJsonOptionsDecodeMaxDepth(pbJsonOptions *opt) { return slot(opt, kDecodeMaxDepth).value; }
// Accepts 1 and above; zero does not mean unlimited, and no upper bound is checked here.
void pbJsonOptionsSetDecodeMaxDepth(pbJsonOptions **opt, PB_INT maxDepth)
{
    PB_ASSERT(maxDepth > 0);
    set(opt, kDecodeMaxDepth, maxDepth);
}
PB_BOOL pbJsonOptionsDecodeMaxDepthDefault(pbJsonOptions *opt) { return isDefault(opt, kDecodeMaxDepth); }
void pbJsonOptionsSetDecodeMaxDepthDefault(pbJsonOptions **opt) { setDefault(opt, kDecodeMaxDepth); }

PB_INT pbJsonOptionsDecodeNlfFlags(pbJsonOptions *opt) { return slot(opt, kDecodeNlfFlags).value; }
void pbJsonOptionsSetDecodeNlfFlags(pbJsonOptions **opt, PB_INT flags)
{
    set(opt, kDecodeNlfFlags, pbNlfFlagsNormalize(flags));
}
PB_BOOL pbJsonOptionsDecodeNlfFlagsDefault(pbJsonOptions *opt) { return isDefault(opt, kDecodeNlfFlags); }
void pbJsonOptionsSetDecodeNlfFlagsDefault(pbJsonOptions **opt) { setDefault(opt, kDecodeNlfFlags); }

PB_INT pbJsonOptionsDecodeUnicodeNormalForm(pbJsonOptions *opt) { return slot(opt, kDecodeUnicodeNormalForm).value; }
void pbJsonOptionsSetDecodeUnicodeNormalForm(pbJsonOptions **opt, PB_INT nf)
{
    PB_ASSERT(PB_UNICODE_NORMAL_FORM_OK( nf ));
    set(opt, kDecodeUnicodeNormalForm, nf);
}
PB_BOOL pbJsonOptionsDecodeUnicodeNormalFormDefault(pbJsonOptions *opt)
{
    return isDefault(opt, kDecodeUnicodeNormalForm);
}
void pbJsonOptionsSetDecodeUnicodeNormalFormDefault(pbJsonOptions **opt) { setDefault(opt, kDecodeUnicodeNormalForm); }

PB_INT pbJsonOptionsEncodeCharset(pbJsonOptions *opt) { return slot(opt, kEncodeCharset).value; }
void pbJsonOptionsSetEncodeCharset(pbJsonOptions **opt, PB_INT charset)
{
    PB_ASSERT(PB_CHARSET_OK( charset ));
    set(opt, kEncodeCharset, charset);
}
PB_BOOL pbJsonOptionsEncodeCharsetDefault(pbJsonOptions *opt) { return isDefault(opt, kEncodeCharset); }
void pbJsonOptionsSetEncodeCharsetDefault(pbJsonOptions **opt) { setDefault(opt, kEncodeCharset); }

PB_INT pbJsonOptionsEncodeCharsetFlags(pbJsonOptions *opt) { return slot(opt, kEncodeCharsetFlags).value; }
void pbJsonOptionsSetEncodeCharsetFlags(pbJsonOptions **opt, PB_INT flags)
{
    set(opt, kEncodeCharsetFlags, pbCharsetFlagsNormalize(flags));
}
PB_BOOL pbJsonOptionsEncodeCharsetFlagsDefault(pbJsonOptions *opt) { return isDefault(opt, kEncodeCharsetFlags); }
void pbJsonOptionsSetEncodeCharsetFlagsDefault(pbJsonOptions **opt) { setDefault(opt, kEncodeCharsetFlags); }

// Adds a reference for the caller, who must release the string; it stays usable even if the
// options later get another indent.
pbString *pbJsonOptionsEncodeIndent(pbJsonOptions *opt) { return pbStringRetain(slot(opt, kEncodeIndent).text); }
// Bypasses set, which carries only integers, but still goes through slotToChange, so the copy on
// write is the same.
void pbJsonOptionsSetEncodeIndent(pbJsonOptions **opt, pbString *indent)
{
    PB_ASSERT(indent);
    opts::setText(slotToChange(opt, kEncodeIndent), indent);
}
PB_BOOL pbJsonOptionsEncodeIndentDefault(pbJsonOptions *opt) { return isDefault(opt, kEncodeIndent); }
void pbJsonOptionsSetEncodeIndentDefault(pbJsonOptions **opt) { setDefault(opt, kEncodeIndent); }

PB_INT pbJsonOptionsEncodeNlfFlags(pbJsonOptions *opt) { return slot(opt, kEncodeNlfFlags).value; }
void pbJsonOptionsSetEncodeNlfFlags(pbJsonOptions **opt, PB_INT flags)
{
    set(opt, kEncodeNlfFlags, pbNlfFlagsNormalize(flags));
}
PB_BOOL pbJsonOptionsEncodeNlfFlagsDefault(pbJsonOptions *opt) { return isDefault(opt, kEncodeNlfFlags); }
void pbJsonOptionsSetEncodeNlfFlagsDefault(pbJsonOptions **opt) { setDefault(opt, kEncodeNlfFlags); }

}  // extern "C"
