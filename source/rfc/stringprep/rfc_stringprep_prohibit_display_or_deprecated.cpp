/* The check of characters that change display or are deprecated (table C.8). */
#include "rfc/stringprep/rfc_stringprep_prohibit_display_or_deprecated.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

PB_BOOL rfcStringprepProhibitDisplayOrDeprecated(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC8);
}
