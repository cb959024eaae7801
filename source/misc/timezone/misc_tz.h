/* Zone records: the local time of any named time zone from the compiled zone files (TZif) or a
   POSIX TZ string, each zone in a record of its own, so many zones convert side by side and none
   touches the process's own time-zone state. */
#pragma once

#include <time.h>

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* One loaded zone; read-only once tz_alloc has returned, so threads may share it for reading. */
typedef struct tz_zone tz_zone;

/* A new record for a zone name: null for the system's own zone, "" for UTC, else a zone file
   under /usr/share/zoneinfo or a POSIX TZ string; anything else gives UTC ("GMT"). Null only when
   memory runs out. */
tz_zone *tz_alloc(const char *name);
void tz_free(tz_zone *zone);

/* The local time of *t in the zone: fills the nine date and time fields of *tm and leaves any
   others as they were; null when the year leaves the range of an int. */
struct tm *tz_localtime_r(const tz_zone *zone, const time_t *t, struct tm *tm);
/* The same in one static struct tm: not reentrant. */
struct tm *tz_localtime(const tz_zone *zone, const time_t *t);

/* The time value whose local time in the zone is *tm, normalising *tm in place; -1 when none is
   found or a field overflows (errno EINVAL for a null tm). */
time_t tz_mktime(const tz_zone *zone, struct tm *tm);

/* Loads the system's own zone ("localtime") into the record; 0 on success. On failure the record
   holds UTC and the result is -1. */
int tzsetwall(tz_zone *zone);

/* UTC broken-down time through the shared "GMT" zone, loaded once on first use. */
struct tm *tz_gmtime_r(const time_t *t, struct tm *tm);
struct tm *tz_gmtime(const time_t *t);

/* The C library's asctime of the C library's localtime (the process's own zone). */
char *tz_ctime_r(const time_t *t, char *buf);
char *tz_ctime(const time_t *t);

PB_EXTERN_C_END
