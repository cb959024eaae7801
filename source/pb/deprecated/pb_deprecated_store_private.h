/* The internal functions of pb_deprecated_store.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/deprecated/pb_deprecated_store.h"

PB_EXTERN_C_BEGIN

/* The strict reading a guess may accept: valid UTF-8 (a byte order mark dropped) split at all
   eight newline kinds, every line that is not blank used for a value or a sub-store; else null. */
pbStore *pb___StoreLegacyTextTryDecodeStrict(pbBuffer *buffer);

PB_EXTERN_C_END
