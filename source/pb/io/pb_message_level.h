/* Message levels: how much a message matters, from decoration to error. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_MESSAGE_LEVEL_DECORATIVE ((PB_INT)0)
#define PB_MESSAGE_LEVEL_NORMAL ((PB_INT)1)
#define PB_MESSAGE_LEVEL_WARNING ((PB_INT)2)
#define PB_MESSAGE_LEVEL_ERROR ((PB_INT)3)

#define PB_MESSAGE_LEVEL_OK(lvl) ((lvl) >= PB_MESSAGE_LEVEL_DECORATIVE && (lvl) <= PB_MESSAGE_LEVEL_ERROR)

/* The level's name; and the level a name gives (-1 for none). */
pbString *pbMessageLevelToString(PB_INT level);
PB_INT pbMessageLevelFromString(pbString *pbs);

PB_EXTERN_C_END
