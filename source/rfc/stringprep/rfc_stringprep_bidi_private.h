/* The internal functions of rfc_stringprep_bidi.h, shared by the library's own files and its tests only. */
#pragma once

#include "rfc/stringprep/rfc_stringprep_bidi.h"

PB_EXTERN_C_BEGIN

/* Whether codePoint is a right-to-left character (table D.1, bidirectional category R or AL). */
PB_BOOL rfc___StringprepBidiIsROrAl(PB_CHAR codePoint);

PB_EXTERN_C_END
