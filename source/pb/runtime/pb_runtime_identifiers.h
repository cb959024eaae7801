/* Identifier dictionaries of the runtime's enumerations (operating system, hardware, variant):
   boxed value to identifier and identifier to boxed value, built at start-up. Internal. */
#pragma once

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace pb::runtime {

// Maps enumeration values to identifiers and back through two dictionaries that hold the same
// pairs in opposite directions. identifierDictsCreate must fill them before either lookup runs.
// The struct has no destructor, so its dictionaries live until identifierDictsRelease is called.
struct IdentifierDicts {
    pbDict *toIdentifier = nullptr;
    pbDict *fromIdentifier = nullptr;
};

template <size_t N>
void identifierDictsCreate(IdentifierDicts &d, const char *const (&identifiers)[N])
{
    // Any dictionaries already in d would be overwritten unreleased, so d must be empty here.
    d.toIdentifier = pbDictCreate();
    d.fromIdentifier = pbDictCreate();
    // The array position is the value: the third identifier belongs to 2, so the array must follow
    // the enumeration's order.
    for (size_t i = 0; i < N; i++) {
        auto boxed = pb::adopt(pbBoxedIntCreate((PB_INT)i));
        auto id = pb::adopt(pbStringCreateFromCstr(identifiers[i], -1));
        pbDictSetObjKey(&d.toIdentifier, boxed.obj(), id.obj());
        pbDictSetObjKey(&d.fromIdentifier, id.obj(), boxed.obj());
    }
}

inline void identifierDictsRelease(IdentifierDicts &d)
{
    if (d.toIdentifier) pbDictRelease(d.toIdentifier);
    if (d.fromIdentifier) pbDictRelease(d.fromIdentifier);
    // Nulling both pointers makes a second release do nothing and lets the pair be filled again.
    d.toIdentifier = d.fromIdentifier = nullptr;
}

inline pbString *identifierOf(const IdentifierDicts &d, PB_INT value)
{
    // The key is a newly made box, so the lookup depends on keys being compared by value, not by
    // address.
    auto boxed = pb::adopt(pbBoxedIntCreate(value));
    return pbStringFrom(pbDictObjKey(d.toIdentifier, boxed.obj()));
}

/* Exact, case-sensitive; -1 when unknown. */
inline PB_INT valueOfIdentifier(const IdentifierDicts &d, pbString *identifier)
{
    PB_ASSERT(identifier);
    auto boxed = pb::adopt(pbBoxedIntFrom(pbDictObjKey(d.fromIdentifier, pbStringObj(identifier))));
    return boxed ? pbBoxedIntValue(boxed.get()) : -1;
}

}  // namespace pb::runtime
