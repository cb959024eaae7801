/* The check of RFC 3454 table C.9, tagging characters. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* False when source holds a tagging character. */
PB_BOOL rfcStringprepProhibitTagging(pbString *source);

PB_EXTERN_C_END
