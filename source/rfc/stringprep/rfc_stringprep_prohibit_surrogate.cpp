/* The check of surrogate code points (table C.5), which the normalisation step keeps so
   that this check still sees them. */
#include "rfc/stringprep/rfc_stringprep_prohibit_surrogate.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

PB_BOOL rfcStringprepProhibitSurrogate(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC5);
}
