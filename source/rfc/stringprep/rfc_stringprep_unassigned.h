/* The check for code points unassigned in Unicode 3.2 (RFC 3454 table A.1). */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* False when source holds a code point of table A.1. */
PB_BOOL rfcStringprepUnassignedCheck(pbString *source);

PB_EXTERN_C_END
