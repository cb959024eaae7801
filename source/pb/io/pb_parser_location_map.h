/* Parser location maps: turn a character index in a text being parsed into a location with line
   and column, so decoders can place their errors. The map keeps only the text's address (to turn
   pointers into indexes), never its contents. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbParserLocationMap pbParserLocationMap;
typedef struct pbLocation pbLocation;

/* Lines end at the newlines nlfFlags enables (PB_NLF_FLAG_...); the first line is base's (line 1
   without one), and so is its column (1 without one). */
pbParserLocationMap *pbParserLocationMapCreate(pbLocation *base, PB_INT nlfFlags, const PB_CHAR *chs,
                                               PB_INT chsLength);

/* A new location for index 0..length of the text, or for a pointer into it. */
pbLocation *pbParserLocationMapLookupIndex(pbParserLocationMap *map, PB_INT idx);
pbLocation *pbParserLocationMapLookup(pbParserLocationMap *map, const PB_CHAR *ch);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PARSER_LOCATION_MAP, pbParserLocationMap, pbParserLocationMap);
