#include "rfc/stringprep/rfc_stringprep_prohibit_surrogate.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

PB_BOOL rfcStringprepProhibitSurrogate(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::noneIn(source, rfc::stringprep::inC5);
}
