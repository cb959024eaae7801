/* The object layout of pb_encoder.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/deprecated/pb_encoder.h"

PB_EXTERN_C_BEGIN

typedef struct pbEncoder {
    pbObj obj;
    /* The bytes live in a chunk that only grows at its end; a buffer handed out borrows the
       chunk's first bytes, so handing out costs no copy and later writes never touch it. */
    pb___EncoderChunk *chunk;
    PB_INT length;
} pbEncoder;

/* Room for count more bytes at once: a writer that knows its size grows the chunk once instead of
   doubling it through every size below (each time a copy and fresh memory to touch). */
void pb___EncoderReserve(pbEncoder *enc, PB_INT count);

PB_EXTERN_C_END
