/* The host zone discovery of pb_timezone.h for other libraries: the same files read below another
   root (a tree that stands for "/"), with or without the /etc/localtime link as the last source. */
#pragma once

#include "pb/base/pb_timezone.h"

PB_EXTERN_C_BEGIN

/* The zone named by root's /etc/timezone, else the ZONE of /etc/sysconfig/clock, else the TZ of
   /etc/TIMEZONE, else (localtimeLink) what /etc/localtime links to below zoneinfo; empty when none.
   root is "" for "/" and has no trailing "/". */
pbString *pb___TimezoneOfRoot(const char *root, PB_BOOL localtimeLink);

PB_EXTERN_C_END
