/* The legacy store forms: the binary Store form of the value codec and the line-per-value
   legacy text, each with its buffer-level entry points. */
#pragma once

#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbDecoder pbDecoder;
typedef struct pbEncoder pbEncoder;
typedef struct pbLineSink pbLineSink;
typedef struct pbLineSource pbLineSource;
typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct pbVector pbVector;

/* Nesting limit of both readers: the outermost store is level 1. */
#define PB___STORE_LEGACY_MAX_LEVELS ((PB_INT)100)

/* Legacy binary: member count, then per member the address, an optional value text and an
   optional sub-store. Value hints are not carried. */
void pbStoreLegacyBinaryEncodeToEncoder(pbStore *store, pbEncoder *enc);
pbBuffer *pbStoreLegacyBinaryEncodeToBuffer(pbStore *store);
/* The form of a managed array of texts (strings), as a store made by appending them in turn is
   written, but straight from the strings. */
void pbStoreLegacyBinaryEncodeTextArrayToEncoder(pbEncoder *enc, pbVector *texts);
/* prefix's bytes, then the same form of texts that come one by one until next gives null, each
   written and released as it comes, so that they never all live at once; *count, how many came. */
pbBuffer *pbStoreLegacyBinaryEncodeTextArrayFromSource(pbBuffer *prefix, pbString *(*next)(void *context),
                                                      void *context, PB_INT *count);
/* Reads only that form: the entries addressed by their positions, in order, each a text and no
   sub-store; into *texts, the strings in order. False for any other bytes, which the general
   reader may still take from the same offset; the decoder then stands anywhere. */
PB_BOOL pbStoreLegacyBinaryTryDecodeTextArrayFromDecoder(pbDecoder *dec, pbVector **texts);
/* Checks that form as the reader above takes it, making no strings: *count, how many texts; the
   decoder past it on success. */
PB_BOOL pbStoreLegacyBinaryTryCheckTextArrayFromDecoder(pbDecoder *dec, PB_INT *count);
/* The text of the entry the decoder stands at, of a form checked so; the decoder past it. */
pbString *pbStoreLegacyBinaryDecodeTextArrayEntry(pbDecoder *dec);
/* Null on failure, with the decoder's latch set. */
pbStore *pbStoreLegacyBinaryTryDecodeFromDecoder(pbDecoder *dec);
/* Null also when bytes remain after the store. */
pbStore *pbStoreLegacyBinaryTryDecodeFromBuffer(pbBuffer *buffer);

/* Legacy text: one line per value, "address=value", sub-store addresses as dotted prefixes.
   The reader never fails on a line; it skips the lines it cannot use. */
pbVector *pbStoreLegacyTextEncodeToStringVector(pbStore *store);
pbStore *pbStoreLegacyTextDecodeFromStringVector(pbVector *vec);
PB_BOOL pbStoreLegacyTextTryEncodeToLineSink(pbStore *store, pbLineSink *lineSink);
pbStore *pbStoreLegacyTextTryDecodeFromLineSource(pbLineSource *lineSource);
pbBuffer *pbStoreLegacyTextTryEncodeToBuffer(pbStore *store, pbCharset charset, pbCharsetFlags charsetFlags,
                                             pbNlfFlags nlfFlags);
pbStore *pbStoreLegacyTextTryDecodeFromBuffer(pbBuffer *buffer, pbCharset charset, pbCharsetFlags charsetFlags,
                                              pbNlfFlags nlfFlags);

PB_EXTERN_C_END
