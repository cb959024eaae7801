/* Checks of the texts of certificates. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The test for a subject or issuer text: true when it holds no C0 control character and no DEL.
   Decoded names escape them, so only a text from elsewhere (a restored store) can fail. */
PB_BOOL cryX509ValidateX509Name(pbString *name);

PB_EXTERN_C_END
