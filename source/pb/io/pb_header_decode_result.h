/* Header decode results: the header with the bytes after it and their location, or the error.
   Immutable; compared by identity. */
#pragma once

#include "pb/io/pb_header_decode_error.h"

/* Lets a decoder return either a header with its unread remainder or an error through a single
   pointer. A caller asks for the kind first, then takes the parts of that form; parts of the other
   form come back null. */
PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbHeader pbHeader;

typedef struct pbHeaderDecodeResult pbHeaderDecodeResult;

/* Takes no reference away from the caller: all three arguments must be non-null and are retained. */
pbHeaderDecodeResult *pbHeaderDecodeResultCreateSuccess(pbHeader *header, pbBuffer *trailing,
                                                        pbLocation *trailingBaseLocation);
pbHeaderDecodeResult *pbHeaderDecodeResultCreateError(pbHeaderDecodeError *error);

PB_BOOL pbHeaderDecodeResultIsSuccess(pbHeaderDecodeResult *result);
PB_BOOL pbHeaderDecodeResultIsError(pbHeaderDecodeResult *result);
/* The object getters return a new reference, which the caller releases. */
pbHeader *pbHeaderDecodeResultHeader(pbHeaderDecodeResult *result);
PB_BOOL pbHeaderDecodeResultHasHeader(pbHeaderDecodeResult *result);
pbBuffer *pbHeaderDecodeResultTrailing(pbHeaderDecodeResult *result);
PB_BOOL pbHeaderDecodeResultHasTrailing(pbHeaderDecodeResult *result);
pbLocation *pbHeaderDecodeResultTrailingBaseLocation(pbHeaderDecodeResult *result);
PB_BOOL pbHeaderDecodeResultHasTrailingBaseLocation(pbHeaderDecodeResult *result);
pbHeaderDecodeError *pbHeaderDecodeResultError(pbHeaderDecodeResult *result);
PB_BOOL pbHeaderDecodeResultHasError(pbHeaderDecodeResult *result);
/* Requires an error result; a success has nothing to turn into a message. */
pbMessage *pbHeaderDecodeResultErrorToMessage(pbHeaderDecodeResult *result);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_HEADER_DECODE_RESULT, pbHeaderDecodeResult, pbHeaderDecodeResult);
