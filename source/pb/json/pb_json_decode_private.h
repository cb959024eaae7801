/* The decoder's internals shared with its tests. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* Whether strings of bytes are decoded sixteen bytes at once where the processor can (AVX-512);
   gives the setting before. Tests turn it off to reach the path every processor has. */
PB_BOOL pb___JsonDecodeSetWideBlocks(PB_BOOL on);

PB_EXTERN_C_END
