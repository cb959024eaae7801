/* Weekday names: numbers 0 (Monday) to 6 (Sunday) to and from their English names. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_WEEKDAY_OK(weekday) ((weekday) >= 0 && (weekday) <= 6)

/* The full English name in any case, with white space around allowed; -1 for anything else. */
PB_INT pbWeekdayFromString(pbString *pbs);
pbString *pbWeekdayToString(PB_INT weekday);

PB_EXTERN_C_END
