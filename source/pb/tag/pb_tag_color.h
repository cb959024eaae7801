/* Tag colours: ten named colours a tag definition may carry. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_TAG_COLOR_RED ((PB_INT)0)
#define PB_TAG_COLOR_ORANGE ((PB_INT)1)
#define PB_TAG_COLOR_YELLOW ((PB_INT)2)
#define PB_TAG_COLOR_GREEN ((PB_INT)3)
#define PB_TAG_COLOR_BLUE ((PB_INT)4)
#define PB_TAG_COLOR_INDIGO ((PB_INT)5)
#define PB_TAG_COLOR_VIOLET ((PB_INT)6)
#define PB_TAG_COLOR_WHITE ((PB_INT)7)
#define PB_TAG_COLOR_GREY ((PB_INT)8)
#define PB_TAG_COLOR_BLACK ((PB_INT)9)

#define PB_TAG_COLOR_OK(color) ((color) >= 0 && (color) <= 9)

/* The colour a name (or a number naming a colour) stands for, or -1. */
PB_INT pbTagColorFromString(pbString *pbs);
pbString *pbTagColorToString(PB_INT color);

PB_EXTERN_C_END
