/* The object layout of pb_header_byte_sink.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_header_byte_sink.h"

PB_EXTERN_C_BEGIN

typedef struct pbHeaderByteSink {
    pbObj obj;
    pbByteSink *byteSink;
    pbHeader *header;
} pbHeaderByteSink;

PB_EXTERN_C_END
