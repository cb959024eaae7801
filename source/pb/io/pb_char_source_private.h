/* The internal functions of pb_char_source.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_char_source.h"

PB_EXTERN_C_BEGIN

/* readFunc is required; the closure (may be null) is retained. */
pbCharSource *pb___CharSourceCreate(pbCharSourceReadFunc readFunc, pbObj *closure);

PB_EXTERN_C_END
