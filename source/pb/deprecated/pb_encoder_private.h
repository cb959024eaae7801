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
/* The bytes written so far, for a writer that rewrites some in place: first copied away from any
   buffer handed out, which must not see them change. Good until the encoder next grows. */
uint8_t *pb___EncoderBytes(pbEncoder *enc);
/* The bytes from offset on as a buffer, as pbEncoderBuffer hands out all of them. */
pbBuffer *pb___EncoderBufferFrom(pbEncoder *enc, PB_INT offset);
/* count more bytes at the end, for the caller to fill. */
uint8_t *pb___EncoderAppendRoom(pbEncoder *enc, PB_INT count);
/* The Int form of value into bytes (room for PB___ENCODER_INT_FORM_MAX); its length. */
#define PB___ENCODER_INT_FORM_MAX 9
PB_INT pb___EncoderIntForm(uint8_t *bytes, PB_INT value);
/* Takes back the last count bytes written, room appended but not filled, which no buffer handed
   out may show. */
void pb___EncoderDropTail(pbEncoder *enc, PB_INT count);
/* The String form of pbs into bytes (room for PB___ENCODER_INT_FORM_MAX and three bytes a code
   point), as pbEncoderEncodeString writes it; the byte after it. */
uint8_t *pb___EncoderStringForm(uint8_t *bytes, pbString *pbs);

PB_EXTERN_C_END
