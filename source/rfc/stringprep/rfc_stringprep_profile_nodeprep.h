/* The Nodeprep profile of RFC 3920, for the node identifiers of XMPP addresses. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The prepared node identifier (a new string the caller releases), or null when the profile refuses
   it. Code points unassigned in Unicode 3.2 are always refused. */
pbString *rfcStringprepProfileNodeprep(pbString *source);

PB_EXTERN_C_END
