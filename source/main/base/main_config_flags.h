/* Configuration flags of the main options: what a configuration load does besides reading the file. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT mainConfigFlags;

/* Run the registered migrations on a loaded configuration. */
#define MAIN_CONFIG_FLAG_UPDATE ((mainConfigFlags)2)

mainConfigFlags mainConfigFlagsNormalize(mainConfigFlags flags);
mainConfigFlags mainConfigFlagsFromString(pbString *pbs);
pbString *mainConfigFlagsToString(mainConfigFlags flags);

PB_EXTERN_C_END
