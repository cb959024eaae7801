/* Month names: numbers 1 (January) to 12 (December) to and from their English names. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_MONTH_OK(month) ((month) >= 1 && (month) <= 12)

/* A full or three-letter English name in any case, or a number 1..12, with white space around
   allowed; -1 for anything else. */
PB_INT pbMonthFromString(pbString *pbs);
pbString *pbMonthToString(PB_INT month);

PB_EXTERN_C_END
