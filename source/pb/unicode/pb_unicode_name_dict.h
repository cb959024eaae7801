/* The name dictionaries of the Unicode enumerations, built once at start-up from constant entries:
   value (boxed integer) -> name, and name (or case-folded name) -> value. */
#pragma once

#include "pb/base/pb_dict.h"

namespace pb::unicode {

struct NameEntry {
    PB_INT value;
    const char *text;
};

/* New dictionary: boxed value -> name string. */
pbDict *namesByValue(const NameEntry *entries, PB_INT count);
/* New dictionary: name string (case-folded when caseFold) -> boxed value. */
pbDict *valuesByName(const NameEntry *entries, PB_INT count, bool caseFold);

/* A new reference to the name of value, or null without one. */
pbString *nameOf(pbDict *byValue, PB_INT value);
/* The value of a name, or -1; the case-fold form folds pbs before the lookup. */
PB_INT valueOf(pbDict *byName, pbString *pbs);
PB_INT valueOfCaseFold(pbDict *byFoldedName, pbString *pbs);

/* Releases a start-up dictionary and leaves the variable empty. */
void releaseDict(pbDict **dict);

}  // namespace pb::unicode
