/* SASLprep, the profile of RFC 4013 for user names and passwords. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The prepared string (a new string the caller releases), or null when the profile refuses it.
   Non-ASCII spaces become U+0020 before anything is removed; code points unassigned in Unicode
   3.2 are always refused. */
pbString *rfcStringprepProfileSaslprep(pbString *source);

PB_EXTERN_C_END
