/* The space checks: ASCII (table C.1.1), non-ASCII (C.1.2), and both. */
#include "rfc/stringprep/rfc_stringprep_prohibit_space.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

// The two single checks walk the string against a table predicate and turn false at the first hit;
// the combined one chains them, so a string free of both kinds is walked twice.
PB_BOOL rfcStringprepProhibitSpaceAscii(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC11);
}

PB_BOOL rfcStringprepProhibitSpaceNonAscii(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC12);
}

PB_BOOL rfcStringprepProhibitSpace(pbString *source)
{
    PB_ASSERT(source);
    return rfcStringprepProhibitSpaceAscii(source) && rfcStringprepProhibitSpaceNonAscii(source);
}
