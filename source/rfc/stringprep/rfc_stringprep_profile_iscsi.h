/* The stringprep profile of RFC 3722 for iSCSI names. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The prepared name (a new string the caller releases), or null when the profile refuses it.
   allowUnassigned skips the check for code points unassigned in Unicode 3.2 (strings used as
   queries). */
pbString *rfcStringprepProfileIscsi(pbString *source, PB_BOOL allowUnassigned);

PB_EXTERN_C_END
