/* UTF-8 character sources: decode UTF-8 from a byte source by RFC 3629. Overlong forms, encoded
   surrogates and values above U+10FFFF are invalid; the byte that breaks a sequence is decoded
   again. A byte order mark at the start is dropped unless PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK. */
#pragma once

#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_char_source.h"

PB_EXTERN_C_BEGIN

pbCharSource *pb___CharsetUtf8CharSourceCreate(pbByteSource *src, pbCharsetFlags flags);

PB_EXTERN_C_END
