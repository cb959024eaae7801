/* The internal functions of pb_store_encode_standard.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_store_encode_standard_internal.h"

PB_EXTERN_C_BEGIN

/* The levels of a store: 1 for one without sub-stores; counting stops above limit. */
PB_INT pb___StoreEncodeStandardDepth(pbStore *store, PB_INT limit);

/* Writes the standard text of the store to the byte sink as UTF-8, every line ended by LF, and
   flushes. A store nested deeper than 100 levels writes nothing and gives false; a failing sink
   keeps its own error. */
PB_BOOL pb___StoreEncodeStandard(pbStore *store, pbByteSink *sink);
/* The same, a top-level store braced as "{", its members one level in, "}" (an empty one as
   "{}"): every reader takes it, and a text cut anywhere fails to read instead of giving fewer
   members. */
PB_BOOL pb___StoreEncodeStandardBraced(pbStore *store, pbByteSink *sink);

/* The entries of a store that is not an array, or of an array, at a nesting level. */
void pb___StoreEncodeStandardStore(pbLineSink *lineSink, pbStore *store, PB_INT level);
void pb___StoreEncodeStandardArray(pbLineSink *lineSink, pbStore *store, PB_INT level);

/* Appends the written form of one value to a line being built. */
void pb___StoreEncodeStandardValue(pbString **line, pb___StoreVal *value);

PB_EXTERN_C_END
