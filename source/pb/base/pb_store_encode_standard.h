/* The writer of the store's standard text: members one per line with their values in one column,
   sub-stores indented by four blanks per level, plain values quoted, typed values as words. A
   store nested deeper than the reader's 100 levels is refused whole, so whatever is written
   reads back. */
#pragma once

#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;

/* The levels of a store: 1 for one without sub-stores; counting stops above limit. */
PB_INT pb___StoreEncodeStandardDepth(pbStore *store, PB_INT limit);

/* The standard text of the store as UTF-8 bytes (every line ends with LF), or null when the store
   is nested deeper than 100 levels. */
pbBuffer *pb___StoreEncodeStandardToBuffer(pbStore *store);

/* Appends the written form of one value to a line being built. */
void pb___StoreEncodeStandardValue(pbString **line, pb___StoreVal *value);

PB_EXTERN_C_END
