/* Wall-clock time of an instant in a named IANA time zone of the runtime's zone table. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

/* A new time holding the wall-clock date and time in zone tz at the UTC time utc (second 60 at an
   inserted leap second); null when tz is not an IANA name of the zone table, its zone file does
   not load, or the time does not convert. */
pbTime *miscTimezoneTimeFromUtc(pbString *tz, pbTime *utc);

/* Every zone of the table at one instant, now: an array store of stores with "name" and, where
   the offset computes, "delta" (minutes east of UTC, truncated toward zero). Each zone's key is its
   index in pbTimezoneList as a managed array of it numbers it; a zone that does not convert is left
   out, and its number with it. */
pbStore *miscTimezoneOffsetsNow(void);

PB_EXTERN_C_END
