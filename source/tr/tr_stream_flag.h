/* Stream flags: the eight colours a stream can be flagged with (property "trStreamFlag"). */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define TR_STREAM_FLAG_GREEN ((PB_INT)0)
#define TR_STREAM_FLAG_YELLOW ((PB_INT)1)
#define TR_STREAM_FLAG_RED ((PB_INT)2)
#define TR_STREAM_FLAG_ORANGE ((PB_INT)3)
#define TR_STREAM_FLAG_PINK ((PB_INT)4)
#define TR_STREAM_FLAG_PURPLE ((PB_INT)5)
#define TR_STREAM_FLAG_BLUE ((PB_INT)6)
#define TR_STREAM_FLAG_BLACK ((PB_INT)7)

#define TR_STREAM_FLAG_OK(flag) ((flag) >= 0 && (flag) <= 7)

/* The value a flag name (or a flag value written as a number) names, else -1. */
PB_INT trStreamFlagFromString(pbString *pbs);
pbString *trStreamFlagToString(PB_INT flag);

PB_EXTERN_C_END
