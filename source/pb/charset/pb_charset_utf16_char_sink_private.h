/* UTF-16 character sinks: encode code points as UTF-16 into a byte sink, little-endian for the
   plain and LE forms, big-endian for the BE form. */
#pragma once

#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_char_sink.h"

PB_EXTERN_C_BEGIN

/* With PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK the output starts with the mark in the sink's byte
   order. Values above U+10FFFF (possible only in a raw array) fail the write, are skipped or become
   U+FFFD, as the flags say. The flush writes the cached bytes but does not flush the byte sink. */
pbCharSink *pb___CharsetUtf16CharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags);
pbCharSink *pb___CharsetUtf16BECharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags);
pbCharSink *pb___CharsetUtf16LECharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags);

PB_EXTERN_C_END
