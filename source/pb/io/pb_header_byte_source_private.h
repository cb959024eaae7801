/* The object layout of pb_header_byte_source.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_header_byte_source.h"

PB_EXTERN_C_BEGIN

typedef struct pbHeaderByteSource {
    pbObj obj;
    pbByteSource *byteSource; /* null: nothing to deliver */
    pbBuffer *pending;        /* read ahead, delivered first */
    PB_INT offset;            /* of the next pending byte */
    pbHeader *header;
    pbLocation *baseLocation;
    pbHeaderDecodeError *decodeError;
} pbHeaderByteSource;

PB_EXTERN_C_END
