/* The firewall table's platform enumeration and its test seam. */
#pragma once

#include "pb/base/pb_vector.h"
#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef pbVector *(*misc___FirewallEnumerateFunc)(void);

/* The system's entries (miscFirewallEntry), in no particular order; none on Linux. */
pbVector *misc___FirewallEnumerate(void);

/* Test seam: the enumeration the refresh uses (null: the platform's). */
void misc___FirewallDbgSetEnumerateFunc(misc___FirewallEnumerateFunc func);
/* Test seam: one refresh of the table on the caller's thread, as the process makes it. */
void misc___FirewallDbgRefresh(void);

PB_EXTERN_C_END
