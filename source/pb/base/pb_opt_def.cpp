/* Option definitions. */
#include "pb/base/pb_opt_def.h"

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_range_map.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Keeps the flags of each option identifier, the identifiers that short and long options stand
// for, and three settings. Getters turn a missing entry into a fallback number. Setters take the
// address of the caller's pointer, return early when the value is already there, and otherwise
// write through makePrivate, so the caller must go on with the pointer as the setter left it. A
// copy made by pbOptDefCreateFrom starts out sharing the three containers with its source.
struct pbOptDef {
    pbObj obj;
    pbRangeMap *flagsForId;  // identifier -> boxed flags
    pbDict *idForShortOpt;   // boxed code point -> boxed identifier
    pbDict *idForLongOpt;    // name -> boxed identifier
    PB_INT argOnly;
    PB_BOOL reorder;
    PB_BOOL stringize;
};

namespace {

/* The arg-only identifier of a definition that refuses non-option arguments. */
constexpr PB_INT kNoArgOnly = -7;

void defFree(pbObj *obj)
{
    pbOptDef *def = (pbOptDef *)obj;
    if (def->flagsForId) pbRangeMapRelease(def->flagsForId);
    if (def->idForShortOpt) pbDictRelease(def->idForShortOpt);
    if (def->idForLongOpt) pbDictRelease(def->idForLongOpt);
}

/* The value of a boxed integer the caller got as a new reference (or null). */
PB_INT boxedIntOr(pbObj *adopted, PB_INT fallback)
{
    // Owns the reference until return, so the box is still held while its value is read.
    auto obj = pb::adopt(adopted);
    return obj ? pbBoxedIntValue(pbBoxedIntFrom(obj.get())) : fallback;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_OPT_DEF, pbOptDef, pbOptDef, defFree, nullptr, nullptr);

namespace {

pbOptDef *makePrivate(pbOptDef **def)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    // Setters must write through this result, not through a pointer read earlier, since a copy may
    // have taken the definition's place.
    return pb::makePrivate(def, pbOptDefCreateFrom);
}

}  // namespace

extern "C" {

pbOptDef *pbOptDefCreate(void)
{
    pbOptDef *def = pbOptDefCreateObj();
    def->flagsForId = pbRangeMapCreateAutoCollapsing();
    def->idForShortOpt = pbDictCreate();
    def->idForLongOpt = pbDictCreate();
    // pbOptDefSetArgOnly accepts only identifiers from 0 up, so no setter can bring this value
    // back once it is replaced.
    def->argOnly = kNoArgOnly;
    return def;
}

pbOptDef *pbOptDefCreateFrom(pbOptDef *def)
{
    PB_ASSERT(def);
    pbOptDef *copy = pbOptDefCreateObj();
    // The containers are retained, not duplicated, so a copy costs the same however many options
    // are defined. Setters later pass the address of their own definition's field, which lets a
    // container be replaced there alone.
    copy->flagsForId = pbRangeMapRetain(def->flagsForId);
    copy->idForShortOpt = pbDictRetain(def->idForShortOpt);
    copy->idForLongOpt = pbDictRetain(def->idForLongOpt);
    copy->argOnly = def->argOnly;
    copy->reorder = def->reorder;
    copy->stringize = def->stringize;
    return copy;
}

PB_BOOL pbOptDefReorder(pbOptDef *def)
{
    PB_ASSERT(def);
    return def->reorder;
}

void pbOptDefSetReorder(pbOptDef **def, PB_BOOL reorder)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    // Any nonzero argument becomes PB_TRUE, so passing 5 when the setting is already on counts as
    // no change.
    const PB_BOOL value = reorder ? PB_TRUE : PB_FALSE;
    if ((*def)->reorder == value) return;
    makePrivate(def)->reorder = value;
}

PB_BOOL pbOptDefStringize(pbOptDef *def)
{
    PB_ASSERT(def);
    return def->stringize;
}

void pbOptDefSetStringize(pbOptDef **def, PB_BOOL stringize)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    const PB_BOOL value = stringize ? PB_TRUE : PB_FALSE;
    if ((*def)->stringize == value) return;
    makePrivate(def)->stringize = value;
}

PB_INT pbOptDefFlags(pbOptDef *def, PB_INT optId)
{
    PB_ASSERT(def);
    PB_ASSERT(optId >= 0);
    // An identifier without an entry reads as flags 0.
    return boxedIntOr(pbRangeMapIntKey(def->flagsForId, optId), 0);
}

void pbOptDefSetFlags(pbOptDef **def, PB_INT optId, PB_INT flags)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    PB_ASSERT(optId >= 0);
    auto current = pb::adopt(pbRangeMapIntKey((*def)->flagsForId, optId));
    // Only an existing entry counts as unchanged: flags 0 for a new identifier are still stored,
    // though pbOptDefFlags would give 0 either way.
    if (current && pbBoxedIntValue(pbBoxedIntFrom(current.get())) == flags) return;
    auto boxed = pb::adopt(pbBoxedIntCreate(flags));
    pbRangeMapSetIntKey(&makePrivate(def)->flagsForId, optId, pbBoxedIntObj(boxed.get()));
}

PB_INT pbOptDefShortOpt(pbOptDef *def, PB_CHAR optChar)
{
    PB_ASSERT(def);
    PB_ASSERT(PB_CHAR_OK( optChar ));
    // Stored identifiers are never negative, so -1 can only mean that the character has none.
    return boxedIntOr(pbDictIntKey(def->idForShortOpt, (PB_INT)optChar), -1);
}

void pbOptDefSetShortOpt(pbOptDef **def, PB_CHAR optChar, PB_INT optId)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    PB_ASSERT(PB_CHAR_OK( optChar ));
    PB_ASSERT(optId >= 0);
    // An undefined character yields -1, which never equals a valid optId, so a first definition
    // always goes on to be stored.
    if (pbOptDefShortOpt(*def, optChar) == optId) return;
    auto boxed = pb::adopt(pbBoxedIntCreate(optId));
    pbDictSetIntKey(&makePrivate(def)->idForShortOpt, (PB_INT)optChar, pbBoxedIntObj(boxed.get()));
}

PB_INT pbOptDefLongOpt(pbOptDef *def, pbString *optString, PB_BOOL abbreviationAllowed, PB_BOOL *abbreviated)
{
    PB_ASSERT(def);
    PB_ASSERT(optString);
    PB_ASSERT(pbStringLength( optString ) > 0);
    // Cleared first, so an exact match or a miss reports PB_FALSE. An ambiguous text leaves it
    // PB_TRUE, set by the first match.
    if (abbreviated) *abbreviated = PB_FALSE;
    // An exact name wins over longer ones: with "in" and "input" defined, "in" gives its own
    // identifier and not -2.
    if (pbObj *exact = pbDictStringKey(def->idForLongOpt, optString)) return boxedIntOr(exact, -1);
    if (!abbreviationAllowed) return -1;

    // Names that begin with the text follow it directly in key order; the search still walks
    // every name, as a second match anywhere makes the text ambiguous.
    PB_INT found = -1;
    const PB_INT length = pbDictLength(def->idForLongOpt);
    for (PB_INT i = 0; i < length; i++) {
        auto name = pb::adopt(pbStringFrom(pbDictKeyAt(def->idForLongOpt, i)));
        if (!pbStringBeginsWith(name.get(), optString)) continue;
        // With "help", "helper" and "host" defined, "he" ends here and "ho" finds "host". Two
        // matching names are ambiguous even if they share one identifier.
        if (found >= 0) return -2;
        found = boxedIntOr(pbDictValueAt(def->idForLongOpt, i), -1);
        if (abbreviated) *abbreviated = PB_TRUE;
    }
    // Still -1 when no name begins with the text.
    return found;
}

void pbOptDefSetLongOpt(pbOptDef **def, pbString *optString, PB_INT optId)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    PB_ASSERT(optString);
    PB_ASSERT(pbStringLength( optString ) > 0);
    PB_ASSERT(optId >= 0);
    // Defining a name again with another identifier replaces the earlier one.
    if (boxedIntOr(pbDictStringKey((*def)->idForLongOpt, optString), -1) == optId) return;
    auto boxed = pb::adopt(pbBoxedIntCreate(optId));
    pbDictSetStringKey(&makePrivate(def)->idForLongOpt, optString, pbBoxedIntObj(boxed.get()));
}

void pbOptDefSetLongOptCstr(pbOptDef **def, const char *optString, PB_INT optStringLength, PB_INT optId)
{
    PB_ASSERT(optString);
    auto name = pb::adopt(pbStringCreateFromCstr(optString, optStringLength));
    // The remaining checks, such as the one for an empty name, happen in this call; the temporary
    // string is held until it returns.
    pbOptDefSetLongOpt(def, name.get(), optId);
}

void pbOptDefSetLongOptWcstr(pbOptDef **def, const PB_CHAR *optString, PB_INT optStringLength, PB_INT optId)
{
    PB_ASSERT(optString);
    auto name = pb::adopt(pbStringCreateFromWcstr(optString, optStringLength));
    pbOptDefSetLongOpt(def, name.get(), optId);
}

PB_INT pbOptDefArgOnly(pbOptDef *def)
{
    PB_ASSERT(def);
    // Gives -7 until an identifier has been set.
    return def->argOnly;
}

void pbOptDefSetArgOnly(pbOptDef **def, PB_INT optId)
{
    PB_ASSERT(def);
    PB_ASSERT(*def);
    PB_ASSERT(optId >= 0);
    if ((*def)->argOnly == optId) return;
    makePrivate(def)->argOnly = optId;
}

}  // extern "C"
