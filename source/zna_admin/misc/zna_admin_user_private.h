/* The password rule the account's setter and its callers share. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* Whether chpasswd can be given exactly this password: not empty, no NUL, CR or LF, and every
   character a Unicode scalar value (no surrogate, which has no UTF-8 form). */
PB_BOOL znaAdmin___UserPasswordOk(pbString *password);

PB_EXTERN_C_END
