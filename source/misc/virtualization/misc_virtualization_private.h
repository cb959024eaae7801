/* The detection behind miscVirtualization, for the module's start-up and the tests. */
#pragma once

#include "pb/base/pb_string.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

/* Runs "systemd-detect-virt --vm" from PATH and gives the type it printed, or null (no command,
   a failed or overlong run, "none"); a type found goes to trs as "vmType". */
pbString *misc___VirtualizationDetect(trStream *trs);

PB_EXTERN_C_END
