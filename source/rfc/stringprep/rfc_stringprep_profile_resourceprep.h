/* The Resourceprep profile of RFC 3920, for the resource identifiers of XMPP addresses. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The prepared resource identifier (a new string the caller releases), or null when the profile
   refuses it. Case is kept; code points unassigned in Unicode 3.2 are always refused. */
pbString *rfcStringprepProfileResourceprep(pbString *source);

PB_EXTERN_C_END
