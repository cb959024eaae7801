/* The internal functions and object layout of pb_stack_trace.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/base/pb_stack_trace.h"

PB_EXTERN_C_BEGIN

void pb___StackTraceUpdateSymbols(void);

typedef struct pbStackTrace {
    pbObj obj;
    char **symbols;
    PB_INT symbolsLength;
} pbStackTrace;

PB_EXTERN_C_END
