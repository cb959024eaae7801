/* The checks of the space tables of RFC 3454: C.1.1 (U+0020) and C.1.2 (the other spaces). */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* False when source holds U+0020 (table C.1.1). */
PB_BOOL rfcStringprepProhibitSpaceAscii(pbString *source);
/* False when source holds a non-ASCII space (table C.1.2). */
PB_BOOL rfcStringprepProhibitSpaceNonAscii(pbString *source);
/* Both: the ASCII check first, the non-ASCII one only when it passed. */
PB_BOOL rfcStringprepProhibitSpace(pbString *source);

PB_EXTERN_C_END
