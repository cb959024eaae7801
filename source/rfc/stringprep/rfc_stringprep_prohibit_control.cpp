/* The control character checks: ASCII (table C.2.1), non-ASCII (C.2.2), and both. */
#include "rfc/stringprep/rfc_stringprep_prohibit_control.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

// Each check hands noneIn the membership test of one table, and the combined check only joins the
// other two, so a change to either reaches it too.
PB_BOOL rfcStringprepProhibitControlAscii(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC21);
}

PB_BOOL rfcStringprepProhibitControlNonAscii(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC22);
}

// Nameprep calls only the non-ASCII half, so the halves must stay separate: U+0007 fails here but
// passes there.
PB_BOOL rfcStringprepProhibitControl(pbString *source)
{
    PB_ASSERT(source);
    return rfcStringprepProhibitControlAscii(source) && rfcStringprepProhibitControlNonAscii(source);
}
