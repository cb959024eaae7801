/* Byte sinks: the generic interface for sequential binary output. A sink is a write and a flush
   function with a closure object; it latches the first failure. */
#pragma once

#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

typedef struct pbByteSink pbByteSink;

/* Takes byteCount (> 0) bytes; false reports failure. */
typedef PB_BOOL (*pbByteSinkWriteFunc)(pbObj *closure, const uint8_t *bytes, PB_INT byteCount);
/* Pushes what the closure holds to its destination; false reports failure. */
typedef PB_BOOL (*pbByteSinkFlushFunc)(pbObj *closure);

PB_BOOL pbByteSinkError(pbByteSink *bs);

/* Every write returns false on failure and once the sink has failed. */
PB_BOOL pbByteSinkWrite(pbByteSink *bs, pbBuffer *buf);
PB_BOOL pbByteSinkWriteLeading(pbByteSink *bs, pbBuffer *buf, PB_INT byteCount);
PB_BOOL pbByteSinkWriteTrailing(pbByteSink *bs, pbBuffer *buf, PB_INT byteCount);
/* Bytes byteOffset .. byteOffset + byteCount - 1 of buf in one call of the write function. */
PB_BOOL pbByteSinkWriteInner(pbByteSink *bs, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount);
/* buf without that range: the bytes before it, then the bytes after it, in up to two calls. */
PB_BOOL pbByteSinkWriteOuter(pbByteSink *bs, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount);
PB_BOOL pbByteSinkWriteBytes(pbByteSink *bs, const void *bytes, PB_INT byteCount);
PB_BOOL pbByteSinkFlush(pbByteSink *bs);

PB_EXTERN_C_END

/* The last release flushes the sink, then releases the closure. */
PB_TYPE_DECLARE(pb, PB_BYTE_SINK, pbByteSink, pbByteSink);
