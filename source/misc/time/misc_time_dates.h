/* Date sets: the holidays of a time reporter, unique dates in ascending order. A value with copy
   on write. */
#pragma once

#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

typedef struct miscTimeDates miscTimeDates;

miscTimeDates *miscTimeDatesCreate(void);
miscTimeDates *miscTimeDatesCreateFrom(miscTimeDates *from);

/* Each date is its own key. */
pbDict *miscTimeDatesDates(miscTimeDates *dates);
PB_INT miscTimeDatesDatesLength(miscTimeDates *dates);
pbTime *miscTimeDatesDateAt(miscTimeDates *dates, PB_INT idx);
/* Kept as given, replacing an equal one; a date with a time of day other than 00:00:00 is kept
   but never matches. */
void miscTimeDatesDateAdd(miscTimeDates **dates, pbTime *moment);
/* Whether the moment's date at 00:00:00 is in the set. */
PB_BOOL miscTimeDatesDateContained(miscTimeDates *dates, pbTime *moment);

/* An array of the dates' texts in ascending order; restore skips what does not read as a time. */
pbStore *miscTimeDatesStore(miscTimeDates *dates);
miscTimeDates *miscTimeDatesRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_TIME_DATES, miscTimeDates, miscTimeDates);
