/* Map character sinks: encode into a single-byte character set through a character-to-byte map;
   a sequence of a starter and its marks that has no bytes as it stands is composed to normal form
   C first. */
#pragma once

#include "pb/charset/pb_charset_code_pages_private.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_char_sink.h"

PB_EXTERN_C_BEGIN

/* The replacement byte is that of U+FFFD, else that of "?", else 0. The flush writes the cached
   bytes but does not flush the byte sink. */
pbCharSink *pb___CharsetMapCharSinkCreate(pbByteSink *byteSink, pbCharsetFlags flags, pbCharsetMapCharToByteFunc map);

PB_EXTERN_C_END
