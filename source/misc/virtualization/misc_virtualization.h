/* The virtualisation the system runs under, detected once when the module starts. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The detected type ("kvm", "vmware", ...), or null when none was detected; waits for the
   detection the module's start began. */
pbString *miscVirtualization(void);

PB_EXTERN_C_END
