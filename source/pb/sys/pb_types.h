/* Scalar types shared by every module: the runtime's integer, boolean and code point. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PB_EXTERN_C_BEGIN extern "C" {
#define PB_EXTERN_C_END }
#else
#define PB_EXTERN_C_BEGIN
#define PB_EXTERN_C_END
#endif

/* The last declaration of a macro that defines or declares at file scope, so that each use is
   followed by ";" as a declaration is: formatters and tag readers then see where the use ends. */
#ifdef __cplusplus
#define PB___DECLARATION_END static_assert(true, "")
#else
#define PB___DECLARATION_END _Static_assert(1, "")
#endif

#define PB_NORETURN __attribute__((noreturn))
/* A function of the system's internals that other libraries must not bind to: bound inside the
   library that defines it, never exported. */
#define PB___HIDDEN __attribute__((visibility("hidden")))

typedef int64_t PB_INT;
typedef uint64_t PB___INT_UNSIGNED;
typedef int32_t PB_BOOL;
typedef uint32_t PB_CHAR;
typedef double PB_REAL;

#define PB_TRUE 1
#define PB_FALSE 0
/* Any scalar or pointer as a boolean: set or not. */
#define PB_BOOL_FROM(x) ((x) ? PB_TRUE : PB_FALSE)

#define PB_INT_MAX INT64_MAX
#define PB_INT_MIN INT64_MIN
#define PB_INT_BITS 64

#define PB_CHAR_MAX ((PB_CHAR)0x10FFFF)
/* Widened, not narrowed: a 64-bit value above 2^32 must not wrap into the valid range. */
#define PB_CHAR_OK(ch) ((uint64_t)(ch) <= (uint64_t)PB_CHAR_MAX)
