/* The internal functions of pb_byte_sink.h that other libraries and their tests bind. */
#pragma once

#include "pb/io/pb_byte_sink.h"

PB_EXTERN_C_BEGIN

/* Both functions are required; the closure (may be null) is retained. */
pbByteSink *pb___ByteSinkCreate(pbByteSinkWriteFunc writeFunc, pbByteSinkFlushFunc flushFunc, pbObj *closure);

PB_EXTERN_C_END
