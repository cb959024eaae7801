/* The internal functions of pb_runtime_print.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_print_internal.h"

PB_EXTERN_C_BEGIN

/* The caller's stack trace, one line per frame. */
void pb___RuntimePrintStackTrace(void);

/* Set and cleared by runtime start-up and shutdown. */
PB___HIDDEN void pb___RuntimePrintInitialize(pbRuntimePrintFunc func);
PB___HIDDEN void pb___RuntimePrintFinalize(void);

PB_EXTERN_C_END
