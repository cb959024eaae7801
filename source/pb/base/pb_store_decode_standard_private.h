/* The internal functions of pb_store_decode_standard.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_store_decode_standard_internal.h"

PB_EXTERN_C_BEGIN

/* The whole decode: UTF-8 bytes (strict; a byte order mark is dropped) to a result. */
pbStoreDecodeResult *pb___StoreDecodeStandard(pbBuffer *buffer, pbLocation *base);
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
