/* Stack traces: the calling thread's frames as text lines, for object logs and printing. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStackTrace pbStackTrace;

pbStackTrace *pbStackTraceCreate(PB_INT skip, PB_INT maxLength);
PB_INT pbStackTraceLength(pbStackTrace *st);
pbString *pbStackTraceAt(pbStackTrace *st, PB_INT idx);
pbVector *pbStackTraceVector(pbStackTrace *st);
/* Each frame as one line through the runtime print function. */
void pbStackTracePrint(pbStackTrace *st);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STACK_TRACE, pbStackTrace, pbStackTrace);
