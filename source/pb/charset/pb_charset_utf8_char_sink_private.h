/* UTF-8 character sinks: encode code points as UTF-8 into a byte sink. Surrogate code points and
   values above U+10FFFF have no UTF-8 form: they fail the write, are skipped or become U+FFFD, as
   the flags say. */
#pragma once

#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_char_sink.h"

PB_EXTERN_C_BEGIN

/* With PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK the output starts with EF BB BF. The flush writes
   the cached bytes but does not flush the byte sink. */
pbCharSink *pb___CharsetUtf8CharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags);

PB_EXTERN_C_END
