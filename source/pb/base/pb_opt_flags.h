/* Flags of a command-line option. Bits other than these four are kept but mean nothing. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

#define PB_OPT_FLAG_ARGUMENT ((PB_INT)1)
#define PB_OPT_FLAG_IGNORE ((PB_INT)2)
#define PB_OPT_FLAG_ONCE ((PB_INT)4)
#define PB_OPT_FLAG_NO_ABBREV ((PB_INT)8)

/* The names of the set flags among the four, joined by "|" ("ARGUMENT|ONCE"); empty for none. */
pbString *pbOptFlagsToString(PB_INT flags);

PB_EXTERN_C_END
