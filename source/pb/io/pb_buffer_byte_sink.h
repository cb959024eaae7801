/* Buffer byte sinks: collect everything written to their byte sinks into one buffer. */
#pragma once

#include "pb/io/pb_byte_sink.h"

PB_EXTERN_C_BEGIN

typedef struct pbBufferByteSink pbBufferByteSink;

/* Starts with the shared empty buffer. */
pbBufferByteSink *pbBufferByteSinkCreate(void);
/* A new byte sink whose writes append to bbs's buffer and whose flush always succeeds; a write
   fails when it would take the buffer past its largest length. */
pbByteSink *pbBufferByteSinkByteSink(pbBufferByteSink *bbs);
/* The buffer written so far; later writes do not change it. */
pbBuffer *pbBufferByteSinkBuffer(pbBufferByteSink *bbs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BUFFER_BYTE_SINK, pbBufferByteSink, pbBufferByteSink);
