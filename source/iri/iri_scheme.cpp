/* Scheme normalisation and comparison. */
#include "iri/iri_scheme.h"

#include "iri/iri_gens.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Turns a scheme into lower case and compares schemes through that form. The comparing functions
// come down to iriSchemeCompare, which normalises both sides, and normalising asserts that the
// scheme is valid. Texts are first made into temporary strings, so they must hold valid schemes
// too.
void checkScheme(pbString *scheme)
{
    PB_ASSERT(iriGensValidatePart( IRI_GENS_PART_SCHEME, scheme ));
}

}  // namespace

extern "C" {

pbString *iriSchemeNormalize(pbString *scheme)
{
    PB_ASSERT(scheme);
    checkScheme(scheme);
    // Lower-casing works on a reference of its own, which release then hands to the caller, who
    // must drop it as iriSchemeCompare does with adopt.
    auto normalized = pb::retain(scheme);
    pbStringToLower(normalized.ptr());
    return normalized.release();
}

PB_INT iriSchemeCompare(pbString *schemeA, pbString *schemeB)
{
    PB_ASSERT(schemeA);
    PB_ASSERT(schemeB);
    auto a = pb::adopt(iriSchemeNormalize(schemeA));
    auto b = pb::adopt(iriSchemeNormalize(schemeB));
    return pbStringCompare(a.get(), b.get());
}

PB_BOOL iriSchemeEquals(pbString *schemeA, pbString *schemeB) { return iriSchemeCompare(schemeA, schemeB) == 0; }

PB_BOOL iriSchemeEqualsCstr(pbString *schemeA, const char *text, PB_INT length)
{
    return iriSchemeEquals(schemeA, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

PB_BOOL iriSchemeEqualsWcstr(pbString *schemeA, const PB_CHAR *text, PB_INT length)
{
    return iriSchemeEquals(schemeA, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

}  // extern "C"
