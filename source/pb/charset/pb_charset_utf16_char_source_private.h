/* UTF-16 character sources: decode UTF-16 from a byte source. The plain form reads little-endian
   unless the data start with a byte order mark, which it drops; the BE and LE forms read their
   order and never look for a mark. */
#pragma once

#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_char_source.h"

PB_EXTERN_C_BEGIN

pbCharSource *pb___CharsetUtf16CharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags);
pbCharSource *pb___CharsetUtf16BECharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags);
pbCharSource *pb___CharsetUtf16LECharSourceCreate(pbByteSource *byteSource, pbCharsetFlags flags);

PB_EXTERN_C_END
