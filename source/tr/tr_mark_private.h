/* The internal functions of tr_mark.h, shared by the library's own files and its tests only. */
#pragma once

#include "tr/tr_mark.h"

PB_EXTERN_C_BEGIN

/* The explicit count, changed only by the trace system under its lock; each returns the new count. */
PB_INT tr___MarkExplicitIncrement(trMark *mark);
PB_INT tr___MarkExplicitDecrement(trMark *mark);

PB_EXTERN_C_END
