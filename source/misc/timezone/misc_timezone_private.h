/* For tests: the zone records that wall-clock conversion keeps between calls. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* Has the next conversion in each kept zone look at its file again, as a second after the last
   look does. */
void misc___TimezoneCacheExpire(void);

PB_EXTERN_C_END
