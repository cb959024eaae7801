/* The text of an OpenSSL error code, for the trace lines of the modules that drain libcrypto's
   error queue. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* "<code as eight or more hexadecimal digits>:<library>::<reason>", the names empty where
   libcrypto has none. Leaves the error queue alone. */
pbString *cry___OpensslErrorString(unsigned long errorCode);

PB_EXTERN_C_END
