/* The system's firewall table: its entries in name order, refreshed by a process at an interval,
   with an update signal that fires once at the next change (register again after each). */
#pragma once

#include "misc/firewall/misc_firewall_entry.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* The entries (miscFirewallEntry) in name order. */
pbVector *miscFirewallVector(void);

void miscFirewallUpdateAddSignalable(pbSignalable *signalable);
void miscFirewallUpdateDelSignalable(pbSignalable *signalable);

/* The refresh interval in milliseconds; 60000 by default. */
PB_INT miscFirewallUpdateInterval(void);
PB_BOOL miscFirewallUpdateIntervalDefault(void);
/* Both refresh at once and then at the new interval; milliseconds must be at least 1. */
void miscFirewallSetUpdateInterval(PB_INT milliseconds);
void miscFirewallSetUpdateIntervalDefault(void);

PB_EXTERN_C_END
