/* Newline flags: the eight newline forms a line stream recognises or writes, and helpers that
   measure newlines at the start of a run of code points or UTF-8 bytes. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

typedef PB_INT pbNlfFlags;

#define PB_NLF_FLAG_LF ((pbNlfFlags)1)     /* U+000A */
#define PB_NLF_FLAG_CR ((pbNlfFlags)2)     /* U+000D */
#define PB_NLF_FLAG_CRLF ((pbNlfFlags)4)   /* U+000D U+000A */
#define PB_NLF_FLAG_NEL ((pbNlfFlags)8)    /* U+0085 */
#define PB_NLF_FLAG_VT ((pbNlfFlags)16)    /* U+000B */
#define PB_NLF_FLAG_FF ((pbNlfFlags)32)    /* U+000C */
#define PB_NLF_FLAG_LS ((pbNlfFlags)64)    /* U+2028 */
#define PB_NLF_FLAG_PS ((pbNlfFlags)128)   /* U+2029 */

#define PB_NLF_FLAGS_ALL ((pbNlfFlags)255)

/* Keeps the low eight bits. */
pbNlfFlags pbNlfFlagsNormalize(pbNlfFlags flags);
pbNlfFlags pbNlfFlagsFromString(pbString *pbs);
pbString *pbNlfFlagsToString(pbNlfFlags flags);

/* The newline of the lowest set flag (the one a line sink writes); empty for 0. */
pbString *pbNlfFlagsNlfString(pbNlfFlags flags);

PB_EXTERN_C_END
