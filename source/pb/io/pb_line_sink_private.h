/* The internal functions of pb_line_sink.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_line_sink.h"

PB_EXTERN_C_BEGIN

/* Both functions are required; the closure (may be null) is retained. */
pbLineSink *pb___LineSinkCreate(pbLineSinkWriteFunc writeFunc, pbLineSinkFlushFunc flushFunc, pbObj *closure);

PB_EXTERN_C_END
