/* The runtime's console output: every diagnostic line goes through the print function given at
   start-up, one line per call, serialised by the print lock. Without a print function nothing is
   printed. */
#pragma once

#include <stdarg.h>

#include "pb/runtime/pb_runtime.h"

PB_EXTERN_C_BEGIN

typedef struct pbLineSink pbLineSink;
typedef struct pbMessageSink pbMessageSink;
typedef struct pbVector pbVector;

PB_EXTERN_C_END
