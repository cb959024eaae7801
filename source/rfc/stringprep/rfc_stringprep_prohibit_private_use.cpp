/* The check of private use code points (table C.3). */
#include "rfc/stringprep/rfc_stringprep_prohibit_private_use.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

PB_BOOL rfcStringprepProhibitPrivateUse(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC3);
}
