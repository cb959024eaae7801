/* The writer of the store's standard text: members one per line with their values in one column,
   sub-stores indented by four blanks per level, plain values quoted, typed values as words. A
   store nested deeper than the reader's 100 levels is refused whole, so whatever is written
   reads back. */
#pragma once

#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbByteSink pbByteSink;
typedef struct pbLineSink pbLineSink;

PB_EXTERN_C_END
