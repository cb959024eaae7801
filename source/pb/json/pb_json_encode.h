/* The JSON encoder: a JSON value as text in one of three layouts (indented lines, one line,
   packed), and that text as bytes in a character set. */
#pragma once

#include "pb/json/pb_json_options.h"
#include "pb/json/pb_json_value.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;

pbString *pbJsonEncodeToStringWithOptions(pbJsonValue *val, pbJsonOptions *opt);
/* With the built-in options. */
pbString *pbJsonEncodeToString(pbJsonValue *val);
/* With the built-in options whose flags are replaced. */
pbString *pbJsonEncodeToStringWithFlags(pbJsonValue *val, PB_INT flags);
/* The text in the options' encode character set; null if that cannot represent it. */
pbBuffer *pbJsonTryEncodeWithOptions(pbJsonValue *val, pbJsonOptions *opt);
/* UTF-8 with the built-in options (and the given flags). */
pbBuffer *pbJsonEncode(pbJsonValue *val);
pbBuffer *pbJsonEncodeWithFlags(pbJsonValue *val, PB_INT flags);

PB_EXTERN_C_END
