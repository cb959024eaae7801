/* The checks of characters inappropriate for plain text (table C.6) and for canonical
   representation (C.7). */
#include "rfc/stringprep/rfc_stringprep_prohibit_inappropriate.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

PB_BOOL rfcStringprepProhibitInappropriateForPlainText(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC6);
}

PB_BOOL rfcStringprepProhibitInappropriateForCanonical(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC7);
}
