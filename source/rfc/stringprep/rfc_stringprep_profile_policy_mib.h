/* The stringprep profile of RFC 4011, the policy based management MIB. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The prepared string (a new string the caller releases), or null when the profile refuses it.
   There is no bidirectional rule; code points unassigned in Unicode 3.2 are always refused. */
pbString *rfcStringprepProfilePolicyMib(pbString *source);

PB_EXTERN_C_END
