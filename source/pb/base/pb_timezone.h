/* Time zones: the known IANA zone names with their Windows names, the zone the host is set to,
   and the current local offset from UTC. Calendar times stay UTC; wall-clock conversion belongs to
   whoever loads the compiled zone files. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* Exact, case-sensitive lookups in the built-in table; the first pair of the table wins in both
   directions (a Windows name gives its group's default zone). */
PB_BOOL pbTimezoneIanaOk(pbString *iana);
pbString *pbTimezoneIanaToWindows(pbString *iana);
PB_BOOL pbTimezoneWindowsOk(pbString *windows);
pbString *pbTimezoneWindowsToIana(pbString *windows);
/* Every known IANA name, in code-point order. */
pbVector *pbTimezoneList(void);

/* The IANA name of the host's zone from "/etc/timezone", else "/etc/sysconfig/clock" (ZONE) or
   "/etc/TIMEZONE" (TZ), else the target of the link "/etc/localtime"; empty when none says.
   Read at each call. */
pbString *pbTimezone(void);
/* The current local offset from UTC in seconds, east positive; 0 when it cannot be found or lies
   beyond a day. The host's settings are read again at each call. */
PB_INT pbTimezoneUtcOffset(void);

PB_EXTERN_C_END
