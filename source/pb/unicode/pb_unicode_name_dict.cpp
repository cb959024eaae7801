/* The name dictionaries of the Unicode enumerations. */
#include "pb/unicode/pb_unicode_name_dict.h"

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace pb::unicode {

// Turns constant entries into dictionaries for one direction each and reads them back. Both
// builders hand the caller a new dictionary, which the lookups only read and releaseDict gives up
// at the end. A dictionary for valueOfCaseFold has to come from valuesByName with caseFold set.
pbDict *namesByValue(const NameEntry *entries, PB_INT count)
{
    pbDict *dict = pbDictCreate();
    PB_ASSERT(dict);
    for (PB_INT i = 0; i < count; i++) {
        auto name = pb::adopt(pbStringCreateFromCstr(entries[i].text, -1));
        PB_ASSERT(name);
        pbDictSetIntKey(&dict, entries[i].value, pbStringObj(name.get()));
    }
    return dict;
}

pbDict *valuesByName(const NameEntry *entries, PB_INT count, bool caseFold)
{
    pbDict *dict = pbDictCreate();
    PB_ASSERT(dict);
    for (PB_INT i = 0; i < count; i++) {
        auto name = pb::adopt(pbStringCreateFromCstr(entries[i].text, -1));
        PB_ASSERT(name);
        // The stored key must be folded too, because valueOfCaseFold folds just its argument and
        // then looks for an equal key.
        if (caseFold) pbStringToCaseFold(name.ptr());
        auto value = pb::adopt(pbBoxedIntCreate(entries[i].value));
        pbDictSetStringKey(&dict, name.get(), pbBoxedIntObj(value.get()));
    }
    return dict;
}

pbString *nameOf(pbDict *byValue, PB_INT value) { return pbStringFrom(pbDictIntKey(byValue, value)); }

PB_INT valueOf(pbDict *byName, pbString *pbs)
{
    PB_ASSERT(pbs);
    auto value = pb::adopt(pbBoxedIntFrom(pbDictStringKey(byName, pbs)));
    // A missing name ends as -1, so an entry with the value -1 would look the same as no entry.
    return value ? pbBoxedIntValue(value.get()) : -1;
}

PB_INT valueOfCaseFold(pbDict *byFoldedName, pbString *pbs)
{
    PB_ASSERT(pbs);
    auto folded = pb::retain(pbs);
    pbStringToCaseFold(folded.ptr());
    return valueOf(byFoldedName, folded.get());
}

void releaseDict(pbDict **dict)
{
    pb::replace(dict, nullptr);
}

}  // namespace pb::unicode
