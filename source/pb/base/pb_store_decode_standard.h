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

PB_EXTERN_C_END
