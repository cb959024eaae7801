/* The read result's payload written from lines as they come and read back a line at a time: a
   long output never lives as strings all at once on either side. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_decoder.h"
#include "zna_admin/rexec/zna_admin_rexec_read_result.h"

PB_EXTERN_C_BEGIN

/* The payload of a result of output alone, its lines taken from next until it gives null, each let
   go once written; null when next gave none. */
pbBuffer *znaAdmin___RexecReadResultEncodeOutputFrom(pbString *(*next)(void *context), void *context);
/* For a payload of lines alone in the form the encoder writes: a decoder at its first line and
   *count, the lines; checked whole, but each made a string only as it is read
   (pbStoreLegacyBinaryDecodeTextArrayEntry). Null for any other payload, which TryDecode takes. */
pbDecoder *znaAdmin___RexecReadResultTryDecodeOutputLines(pbBuffer *payload, PB_INT *count);

PB_EXTERN_C_END
