/* The internal functions of pb_weekday.h, for the library's own files. */
#pragma once

#include "pb/base/pb_weekday.h"

PB_EXTERN_C_BEGIN

/* The name pbWeekdayToString gives, without making a string. */
const char *pb___WeekdayNameCstr(PB_INT weekday);

PB_EXTERN_C_END
