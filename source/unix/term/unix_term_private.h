/* The internal functions of unix_term.h, shared by the library's own files and its tests only. */
#pragma once

#include "unix/term/unix_term.h"

PB_EXTERN_C_BEGIN

/* The text as it goes to a terminal: C0 controls but TAB and LF, DEL and C1 controls become \xHH
   escapes, so outside text cannot carry escape sequences; every other code point is kept. */
pbString *unix___TermEscape(pbString *text);

PB_EXTERN_C_END
