/* The reader of the store's standard text: the in-place steps over a decoded code point array.
   Every step takes the characters from the current position and their count, reports errors
   located through the map, and returns the characters it used (0 after an error). */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode_result.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbParserLocationMap pbParserLocationMap;

/* Token kinds. */
#define PB___STORE_DECODE_STANDARD_TOKEN_ERROR ((PB_INT)-1)
#define PB___STORE_DECODE_STANDARD_TOKEN_NLF ((PB_INT)0) /* a line end or a comment */
#define PB___STORE_DECODE_STANDARD_TOKEN_WORD ((PB_INT)1)
#define PB___STORE_DECODE_STANDARD_TOKEN_STRING ((PB_INT)2)
#define PB___STORE_DECODE_STANDARD_TOKEN_OPEN_STORE ((PB_INT)3)
#define PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_STORE ((PB_INT)4)
#define PB___STORE_DECODE_STANDARD_TOKEN_OPEN_ARRAY ((PB_INT)5)
#define PB___STORE_DECODE_STANDARD_TOKEN_CLOSE_ARRAY ((PB_INT)6)

/* Nesting limit: the top-level store or array is level 1. */
#define PB___STORE_DECODE_STANDARD_MAX_LEVELS ((PB_INT)100)

/* The whole decode: UTF-8 bytes (strict; a byte order mark is dropped) to a result. */
pbStoreDecodeResult *pb___StoreDecodeStandard(pbBuffer *buffer, pbLocation *base);
pbStoreDecodeResult *pb___StoreDecodeStandardBytes(const void *bytes, PB_INT length, pbLocation *base);
pbStoreDecodeResult *pb___StoreDecodeStandardChars(const PB_CHAR *chs, PB_INT count, pbLocation *base);

/* The number of leading blanks (white space that is not a line end). */
PB_INT pb___StoreDecodeStandardSkipWs(const PB_CHAR *chs, PB_INT count);
/* One token; text (may be null) receives a word or a string's content. */
PB_INT pb___StoreDecodeStandardToken(const PB_CHAR *chs, PB_INT count, PB_INT *kind, pbString **text,
                                     pbStoreDecodeError **error, pbParserLocationMap *map);
/* One string from its opening quote. */
PB_INT pb___StoreDecodeStandardString(const PB_CHAR *chs, PB_INT count, pbString **text,
                                      pbStoreDecodeError **error, pbParserLocationMap *map);
/* The value a word stands for: integer, real, boolean, null, or a plain text. */
pb___StoreVal *pb___StoreDecodeStandardParseWord(pbString *word);
/* A member list (to the end of the text when topLevel, else up to and including its "}") and
   an item list (up to and including its "]"). */
PB_INT pb___StoreDecodeStandardStoreMembers(const PB_CHAR *chs, PB_INT count, PB_BOOL topLevel, PB_INT levelsLeft,
                                            pbStore **store, pbStoreDecodeError **error, pbParserLocationMap *map);
PB_INT pb___StoreDecodeStandardArrayItems(const PB_CHAR *chs, PB_INT count, PB_INT levelsLeft, pbStore **store,
                                          pbStoreDecodeError **error, pbParserLocationMap *map);

PB_EXTERN_C_END
