/* The Nameprep profile of RFC 3491, for the labels of internationalised domain names. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The prepared label (a new string the caller releases), or null when the profile refuses it.
   allowUnassigned skips the check for code points unassigned in Unicode 3.2 (strings used as
   queries). */
pbString *rfcStringprepProfileNameprep(pbString *source, PB_BOOL allowUnassigned);

PB_EXTERN_C_END
