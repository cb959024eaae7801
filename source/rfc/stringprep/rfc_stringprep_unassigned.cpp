/* The check of code points unassigned in Unicode 3.2 (table A.1). */
#include "rfc/stringprep/rfc_stringprep_unassigned.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

PB_BOOL rfcStringprepUnassignedCheck(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inA1);
}
