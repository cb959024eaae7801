/* The checks of the control tables of RFC 3454: C.2.1 (ASCII) and C.2.2 (non-ASCII). */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* False when source holds an ASCII control character (table C.2.1). */
PB_BOOL rfcStringprepProhibitControlAscii(pbString *source);
/* False when source holds a non-ASCII control character (table C.2.2). */
PB_BOOL rfcStringprepProhibitControlNonAscii(pbString *source);
/* Both: the ASCII check first, the non-ASCII one only when it passed. */
PB_BOOL rfcStringprepProhibitControl(pbString *source);

PB_EXTERN_C_END
