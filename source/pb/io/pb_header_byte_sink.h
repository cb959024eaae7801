/* A byte sink that writes a store file header first and then passes every write through. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbByteSink pbByteSink;
typedef struct pbHeader pbHeader;

typedef struct pbHeaderByteSink pbHeaderByteSink;

/* With a header, its encoded form goes to the sink at once (a failed write only latches the
   sink's error). */
pbHeaderByteSink *pbHeaderByteSinkCreate(pbByteSink *byteSink, pbHeader *header);
pbByteSink *pbHeaderByteSinkByteSink(pbHeaderByteSink *hbs);
pbHeader *pbHeaderByteSinkHeader(pbHeaderByteSink *hbs);
PB_BOOL pbHeaderByteSinkHasHeader(pbHeaderByteSink *hbs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_HEADER_BYTE_SINK, pbHeaderByteSink, pbHeaderByteSink);
