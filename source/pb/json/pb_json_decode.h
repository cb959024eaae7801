/* The JSON decoder: bytes or text to a JSON value, or to an error with a code and, with the
   location flag (value 1), where it was found. Strict RFC 8259 by default; the options widen white
   space and hexadecimal digits, normalise strings and limit the nesting depth. */
#pragma once

#include "pb/json/pb_json_decode_result.h"
#include "pb/json/pb_json_options.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;

/* With the built-in options. */
pbJsonDecodeResult *pbJsonDecode(pbBuffer *buf, pbLocation *location);
pbJsonDecodeResult *pbJsonDecodeWithOptions(pbBuffer *buf, pbJsonOptions *opt, pbLocation *location);
pbJsonDecodeResult *pbJsonDecodeString(pbString *pbs, pbLocation *location);
pbJsonDecodeResult *pbJsonDecodeStringWithOptions(pbString *pbs, pbJsonOptions *opt, pbLocation *location);

PB_EXTERN_C_END
