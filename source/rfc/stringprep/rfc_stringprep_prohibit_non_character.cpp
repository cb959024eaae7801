/* The check of non-character code points (table C.4). */
#include "rfc/stringprep/rfc_stringprep_prohibit_non_character.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

PB_BOOL rfcStringprepProhibitNonCharacter(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC4);
}
