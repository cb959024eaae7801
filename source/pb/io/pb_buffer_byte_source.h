/* Buffer byte sources: deliver the whole bytes of a buffer through their byte sources. */
#pragma once

#include "pb/io/pb_byte_source.h"

PB_EXTERN_C_BEGIN

typedef struct pbBufferByteSource pbBufferByteSource;

/* Reads src (retained) from its first byte. */
pbBufferByteSource *pbBufferByteSourceCreate(pbBuffer *src);
/* A new byte source reading and skipping through bbs; every such source shares bbs's offset.
   Trailing bits of a partial byte are never delivered. */
pbByteSource *pbBufferByteSourceByteSource(pbBufferByteSource *bbs);
pbBuffer *pbBufferByteSourceBuffer(pbBufferByteSource *bbs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BUFFER_BYTE_SOURCE, pbBufferByteSource, pbBufferByteSource);
