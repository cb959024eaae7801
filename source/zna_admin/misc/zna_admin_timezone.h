/* The host's time zone: read from /etc/timezone and its older siblings, set by writing
   /etc/timezone and linking /etc/localtime to the zone's compiled file, and the known zones with
   their present offsets; and the IPC functions of the same names. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The zone /etc/timezone names, else the ZONE of /etc/sysconfig/clock, else the TZ of
   /etc/TIMEZONE; the empty string when none does. The hint has no effect here. */
pbString *znaAdminTimezone(pbString *hint);
/* Sets the zone: its name is parts of [A-Za-z0-9_+-][A-Za-z0-9._+-]* joined by "/", naming a
   compiled zone file (a regular file starting "TZif") below /usr/share/zoneinfo. /etc/timezone is
   written, then a link made under a temporary name replaces /etc/localtime, so the link is never
   missing; when the link fails the old /etc/timezone goes back. *rebootRequired (optional)
   becomes true on success and is left alone otherwise. */
PB_BOOL znaAdminSetTimezone(pbString *newTz, PB_BOOL *rebootRequired);
/* Every known zone under its index key: "name" and, where it computes, "delta" (minutes). */
pbStore *znaAdminTimezones(void);

PB_EXTERN_C_END
