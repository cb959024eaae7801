/* The internal functions of pb_line_source.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_line_source.h"

PB_EXTERN_C_BEGIN

/* readFunc is required; the closure (may be null) is retained. */
pbLineSource *pb___LineSourceCreate(pbLineSourceReadFunc readFunc, pbObj *closure);

PB_EXTERN_C_END
