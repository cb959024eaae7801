/* Map character sources: decode a single-byte character set from a byte source through a
   byte-to-character map. */
#pragma once

#include "pb/charset/pb_charset_code_pages_private.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_char_source.h"

PB_EXTERN_C_BEGIN

pbCharSource *pb___CharsetMapCharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags,
                                              pbCharsetMapByteToCharFunc map);

PB_EXTERN_C_END
