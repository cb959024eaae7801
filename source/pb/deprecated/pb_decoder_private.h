/* The object layout of pb_decoder.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/deprecated/pb_decoder.h"

PB_EXTERN_C_BEGIN

typedef struct pbDecoder {
    pbObj obj;
    pbBuffer *buffer;
    const uint8_t *bytes; /* the buffer's first byte */
    PB_INT length;
    PB_INT offset;
    PB_BOOL error;
} pbDecoder;

PB_EXTERN_C_END
