/* The internal functions of pb_byte_source.h that other libraries and their tests bind. */
#pragma once

#include "pb/io/pb_byte_source.h"

PB_EXTERN_C_BEGIN

/* readFunc is required, skipFunc may be null (skips then read and drop); the closure is retained. */
pbByteSource *pb___ByteSourceCreate(pbByteSourceReadFunc readFunc, pbByteSourceSkipFunc skipFunc, pbObj *closure);

PB_EXTERN_C_END
