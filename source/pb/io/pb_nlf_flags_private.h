/* The internal functions of pb_nlf_flags.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_nlf_flags.h"

PB_EXTERN_C_BEGIN

/* Length (0, 1 or 2 code points; 0 to 3 bytes) of the enabled newline that starts the run, and its
   flag in *matched (0 for none; matched may be null). A form counts only when it lies wholly
   inside the run. */
PB_INT pb___NlfFlagsSkipCharsNlf(const PB_CHAR *chars, PB_INT length, pbNlfFlags flags, pbNlfFlags *matched);
PB_INT pb___NlfFlagsSkipUtf8BytesNlf(const uint8_t *bytes, PB_INT length, pbNlfFlags flags, pbNlfFlags *matched);
/* Units before the first place where an enabled newline starts (length when there is none). */
PB_INT pb___NlfFlagsSkipCharsNonNlf(const PB_CHAR *chars, PB_INT length, pbNlfFlags flags);
PB_INT pb___NlfFlagsSkipUtf8BytesNonNlf(const uint8_t *bytes, PB_INT length, pbNlfFlags flags);

PB_EXTERN_C_END
