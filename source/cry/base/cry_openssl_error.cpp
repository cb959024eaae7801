/* The text of an OpenSSL error code. */
#include "cry/base/cry_openssl_error_internal.h"

#include <openssl/err.h>

#include "pb/base/pb_string_format.h"

extern "C" pbString *cry___OpensslErrorString(unsigned long errorCode)
{
    // A null name prints as nothing.
    return pbStringCreateFromFormatCstr("%08!16i:%#lc::%#lc", -1, (PB_INT)errorCode,
                                        ERR_lib_error_string(errorCode), ERR_reason_error_string(errorCode));
}
