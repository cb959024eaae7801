/* Byte sources: the generic interface for sequential binary input. A source is a read function,
   an optional skip function and a closure object; it latches its end and its first failure. */
#pragma once

#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

typedef struct pbByteSource pbByteSource;

/* Stores up to maxByteCount bytes and their number into *bytesRead (preset to 0); fewer than
   asked means the end; false reports failure. */
typedef PB_BOOL (*pbByteSourceReadFunc)(pbObj *closure, uint8_t *bytes, PB_INT maxByteCount, PB_INT *bytesRead);
/* Passes over up to maxByteCount bytes (*bytesSkipped preset to 0); fewer than asked means the end. */
typedef PB_BOOL (*pbByteSourceSkipFunc)(pbObj *closure, PB_INT maxByteCount, PB_INT *bytesSkipped);

PB_BOOL pbByteSourceEnd(pbByteSource *bs);
PB_BOOL pbByteSourceError(pbByteSource *bs);

/* Appends up to maxByteCount bytes (-1: no limit) to *buffer, reading 1024 bytes at most per call
   of the read function; returns how many. Nothing happens once the end is latched. */
PB_INT pbByteSourceRead(pbByteSource *bs, pbBuffer **buffer, PB_INT maxByteCount);
/* One call of the read function into the caller's array of maxByteCount (>= 0) bytes, whatever
   the latches say; returns how many came. */
PB_INT pbByteSourceReadBytes(pbByteSource *bs, void *bytes, PB_INT maxByteCount);
/* Passes over up to maxByteCount bytes (-1: no limit); returns how many. */
PB_INT pbByteSourceSkip(pbByteSource *bs, PB_INT maxByteCount);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BYTE_SOURCE, pbByteSource, pbByteSource);
