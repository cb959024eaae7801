/* The internal functions of pb_abort.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/sys/pb_abort.h"

PB_EXTERN_C_BEGIN

/* Writes the report (with a SIGNAL section when info is given) and aborts. info is a siginfo_t*. */
PB_NORETURN void pb___DoAbort(const char *message, const char *file, int line, const char *expression,
                              const void *info);

/* Abort file: prepared by the abort component at start-up; null when none is used. */
void pb___AbortSetFileName(const char *fileName);
const char *pb___AbortFileName(void);

PB_EXTERN_C_END
