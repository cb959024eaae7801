/* The assertion routine: programming errors end the process with the crash report. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* Never returns. Any of message, file and expression may be null. */
PB_NORETURN void pb___Abort(const char *message, const char *file, int line, const char *expression);

PB_EXTERN_C_END

/* Every translation unit is compiled with PB___SOURCE_FILE set to its path as the system names it
   ("source/pb/sys/pb_abort_linux"); the build sets it, so reports never show build-machine paths. */
#ifndef PB___SOURCE_FILE
#define PB___SOURCE_FILE "unknown"
#endif

#define PB___ABORT_AT(msg, expr) pb___Abort((msg), PB___SOURCE_FILE, __LINE__, (expr))

/* Precondition check: the expression text is the argument as written. */
#define PB_ASSERT(expr)                                                                            \
    do {                                                                                           \
        if (__builtin_expect(!(expr), 0)) pb___Abort(NULL, PB___SOURCE_FILE, __LINE__, #expr);     \
    } while (0)

/* Precondition check with a message as well as the expression text. */
#define PB_ASSERT_MSG(msg, expr)                                                                   \
    do {                                                                                           \
        if (__builtin_expect(!(expr), 0)) pb___Abort((msg), PB___SOURCE_FILE, __LINE__, #expr);    \
    } while (0)

/* Unconditional aborts: a message and no expression, or neither (unreachable branches). */
#define PB_ABORT_MSG(msg) pb___Abort((msg), PB___SOURCE_FILE, __LINE__, NULL)
#define PB_ABORT() pb___Abort(NULL, PB___SOURCE_FILE, __LINE__, NULL)
#define PB_UNREACHABLE() PB_ABORT()
