/* Marks: set on a trace stream to select it, and whatever its links relay the mark to, for the
   backends that record marked streams only. A mark counts the streams that hold it explicitly. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct trMark trMark;

trMark *trMarkCreate(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(tr, TR_MARK, trMark, trMark);
