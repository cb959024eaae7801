/* One entry of the system's firewall table: its name and whether it is enabled. A value;
   entries compare by name, then by enabled (false first). */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct miscFirewallEntry miscFirewallEntry;

miscFirewallEntry *miscFirewallEntryCreate(pbString *name, PB_BOOL enabled);

pbString *miscFirewallEntryName(miscFirewallEntry *fe);
PB_BOOL miscFirewallEntryEnabled(miscFirewallEntry *fe);

/* "name" (text) and "enabled" (boolean). */
pbStore *miscFirewallEntryStore(miscFirewallEntry *fe);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_FIREWALL_ENTRY, miscFirewallEntry, miscFirewallEntry);
