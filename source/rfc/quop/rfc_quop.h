/* Quoted-printable: the encoder with hard and soft line breaks, and the decoder with its line
   limit and leniency flags. Decoders return null for unacceptable input. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "rfc/quop/rfc_quop_flags.h"
#include "rfc/quop/rfc_quop_options.h"

PB_EXTERN_C_BEGIN

pbBuffer *rfcQuopEncode(pbBuffer *buffer);
pbBuffer *rfcQuopEncodeWithOptions(pbBuffer *buffer, rfcQuopOptions *options);
pbString *rfcQuopEncodeToString(pbBuffer *buffer);
pbString *rfcQuopEncodeToStringWithOptions(pbBuffer *buffer, rfcQuopOptions *options);

pbBuffer *rfcQuopTryDecode(pbBuffer *buffer);
pbBuffer *rfcQuopTryDecodeWithFlags(pbBuffer *buffer, rfcQuopFlags flags);
pbBuffer *rfcQuopTryDecodeWithOptions(pbBuffer *buffer, rfcQuopOptions *options);
pbBuffer *rfcQuopTryDecodeString(pbString *string);
pbBuffer *rfcQuopTryDecodeStringWithFlags(pbString *string, rfcQuopFlags flags);
pbBuffer *rfcQuopTryDecodeStringWithOptions(pbString *string, rfcQuopOptions *options);

PB_EXTERN_C_END
