/* The check of tagging characters (table C.9). */
#include "rfc/stringprep/rfc_stringprep_prohibit_tagging.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

PB_BOOL rfcStringprepProhibitTagging(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC9);
}
