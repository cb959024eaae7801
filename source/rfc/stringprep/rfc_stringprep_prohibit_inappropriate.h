/* The checks of RFC 3454 tables C.6 (inappropriate for plain text) and C.7 (inappropriate for
   canonical representation). */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* False when source holds a code point of table C.6. */
PB_BOOL rfcStringprepProhibitInappropriateForPlainText(pbString *source);
/* False when source holds a code point of table C.7. */
PB_BOOL rfcStringprepProhibitInappropriateForCanonical(pbString *source);

PB_EXTERN_C_END
