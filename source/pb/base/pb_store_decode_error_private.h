/* The internal functions and object layout of pb_store_decode_error.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_store_decode_error.h"

PB_EXTERN_C_BEGIN

/* The parser location map over a text being decoded (null while the build has none), and the
   location of a position in it (null without a map). */
pbParserLocationMap *pb___StoreLocationMapCreate(pbLocation *base, PB_INT nlfFlags, const PB_CHAR *chs, PB_INT count);
pbLocation *pb___StoreLocationMapLookup(pbParserLocationMap *map, const PB_CHAR *position);
/* With both a map and a position, located there; otherwise without location. */
pbStoreDecodeError *pb___StoreDecodeErrorCreateWithLocationMap(PB_INT code, pbParserLocationMap *map,
                                                               const PB_CHAR *position);

typedef struct pbStoreDecodeError {
    pbObj obj;
    PB_INT code;
    pbLocation *location;
    pbHeaderDecodeError *headerDecodeError;
    pbJsonDecodeError *jsonDecodeError;
} pbStoreDecodeError;

PB_EXTERN_C_END
