/* Character sets: the registry of the 51 character sets the system knows (names, IANA names and
   aliases, Windows code pages), the factories of decoders and encoders on byte streams, and whole
   conversions between buffers and strings. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_byte_source.h"
#include "pb/io/pb_char_sink.h"
#include "pb/io/pb_char_source.h"

PB_EXTERN_C_BEGIN

typedef PB_INT pbCharset;

#define PB_CHARSET_ASCII ((pbCharset)0)
#define PB_CHARSET_ISO_8859_1 ((pbCharset)1)
#define PB_CHARSET_ISO_8859_2 ((pbCharset)2)
#define PB_CHARSET_ISO_8859_3 ((pbCharset)3)
#define PB_CHARSET_ISO_8859_4 ((pbCharset)4)
#define PB_CHARSET_ISO_8859_5 ((pbCharset)5)
#define PB_CHARSET_ISO_8859_6 ((pbCharset)6)
#define PB_CHARSET_ISO_8859_7 ((pbCharset)7)
#define PB_CHARSET_ISO_8859_8 ((pbCharset)8)
#define PB_CHARSET_ISO_8859_9 ((pbCharset)9)
#define PB_CHARSET_ISO_8859_10 ((pbCharset)10)
#define PB_CHARSET_ISO_8859_11 ((pbCharset)11)
#define PB_CHARSET_ISO_8859_13 ((pbCharset)12)
#define PB_CHARSET_ISO_8859_14 ((pbCharset)13)
#define PB_CHARSET_ISO_8859_15 ((pbCharset)14)
#define PB_CHARSET_ISO_8859_16 ((pbCharset)15)
#define PB_CHARSET_KOI_8R ((pbCharset)16)
#define PB_CHARSET_MSFT_CP037 ((pbCharset)17)
#define PB_CHARSET_MSFT_CP437 ((pbCharset)18)
#define PB_CHARSET_MSFT_CP500 ((pbCharset)19)
#define PB_CHARSET_MSFT_CP850 ((pbCharset)20)
#define PB_CHARSET_MSFT_CP852 ((pbCharset)21)
#define PB_CHARSET_MSFT_CP855 ((pbCharset)22)
#define PB_CHARSET_MSFT_CP857 ((pbCharset)23)
#define PB_CHARSET_MSFT_CP860 ((pbCharset)24)
#define PB_CHARSET_MSFT_CP861 ((pbCharset)25)
#define PB_CHARSET_MSFT_CP862 ((pbCharset)26)
#define PB_CHARSET_MSFT_CP863 ((pbCharset)27)
#define PB_CHARSET_MSFT_CP864 ((pbCharset)28)
#define PB_CHARSET_MSFT_CP865 ((pbCharset)29)
#define PB_CHARSET_MSFT_CP866 ((pbCharset)30)
#define PB_CHARSET_MSFT_CP869 ((pbCharset)31)
#define PB_CHARSET_MSFT_CP874 ((pbCharset)32)
#define PB_CHARSET_MSFT_CP875 ((pbCharset)33)
#define PB_CHARSET_MSFT_CP1026 ((pbCharset)34)
#define PB_CHARSET_MSFT_CP1250 ((pbCharset)35)
#define PB_CHARSET_MSFT_CP1251 ((pbCharset)36)
#define PB_CHARSET_MSFT_CP1252 ((pbCharset)37)
#define PB_CHARSET_MSFT_CP1253 ((pbCharset)38)
#define PB_CHARSET_MSFT_CP1254 ((pbCharset)39)
#define PB_CHARSET_MSFT_CP1255 ((pbCharset)40)
#define PB_CHARSET_MSFT_CP1256 ((pbCharset)41)
#define PB_CHARSET_MSFT_CP1257 ((pbCharset)42)
#define PB_CHARSET_MSFT_CP1258 ((pbCharset)43)
#define PB_CHARSET_UTF_8 ((pbCharset)44)
#define PB_CHARSET_UTF_16 ((pbCharset)45)
#define PB_CHARSET_UTF_16_BE ((pbCharset)46)
#define PB_CHARSET_UTF_16_LE ((pbCharset)47)
#define PB_CHARSET_UTF_32 ((pbCharset)48)
#define PB_CHARSET_UTF_32_BE ((pbCharset)49)
#define PB_CHARSET_UTF_32_LE ((pbCharset)50)

#define PB_CHARSET_OK(cs) ((cs) >= 0 && (cs) <= 50)

/* Enumerant names ("PB_CHARSET_UTF_8"), or -1. */
pbCharset pbCharsetFromString(pbString *pbs);
pbString *pbCharsetToString(pbCharset cs);
/* IANA names and aliases, compared case-folded; -1 when unknown. */
pbCharset pbCharsetFromIanaName(pbString *name);
pbString *pbCharsetToIanaName(pbCharset cs);
/* Windows code pages; -1 when none. */
pbCharset pbCharsetFromWindowsCodePage(PB_INT cp);
PB_INT pbCharsetToWindowsCodePage(pbCharset cs);

/* A decoder reading the byte source, and an encoder writing to the byte sink. */
pbCharSource *pbCharsetCreateCharSource(pbByteSource *byteSource, pbCharset charset, pbCharsetFlags flags);
pbCharSink *pbCharsetCreateCharSink(pbByteSink *byteSink, pbCharset charset, pbCharsetFlags flags);

/* Whole conversions; the Try forms give null when the decoder or encoder ends in error, the others
   abort then (with flags 0 only a failing stream can cause it). */
pbString *pbCharsetTryConvertBufferToStringWithFlags(pbCharset cs, pbBuffer *buf, pbCharsetFlags flags);
pbString *pbCharsetConvertBufferToString(pbCharset cs, pbBuffer *buf);
pbBuffer *pbCharsetTryConvertStringToBufferWithFlags(pbCharset cs, pbString *pbs, pbCharsetFlags flags);
pbBuffer *pbCharsetConvertStringToBuffer(pbCharset cs, pbString *pbs);

PB_EXTERN_C_END
