/* The object layout of pb_json_options.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/json/pb_json_options.h"

/* Spells out an options object as plain named fields: the object header first, then each setting
   followed directly by its own default mark. Code that includes this can read fields without the
   accessor functions, but writing them directly skips copy on write and normalisation. */
PB_EXTERN_C_BEGIN

typedef struct pbJsonOptions {
    pbObj obj;
    PB_INT flags;
    PB_BOOL flagsDefault;
    PB_INT decodeCharset;
    PB_BOOL decodeCharsetDefault;
    PB_INT decodeCharsetFlags;
    PB_BOOL decodeCharsetFlagsDefault;
    PB_INT decodeMaxDepth;
    PB_BOOL decodeMaxDepthDefault;
    PB_INT decodeNlfFlags;
    PB_BOOL decodeNlfFlagsDefault;
    PB_INT decodeUnicodeNormalForm;
    PB_BOOL decodeUnicodeNormalFormDefault;
    PB_INT encodeCharset;
    PB_BOOL encodeCharsetDefault;
    PB_INT encodeCharsetFlags;
    PB_BOOL encodeCharsetFlagsDefault;
    pbString *encodeIndent;
    PB_BOOL encodeIndentDefault;
    PB_INT encodeNlfFlags;
    PB_BOOL encodeNlfFlagsDefault;
} pbJsonOptions;

PB_EXTERN_C_END
