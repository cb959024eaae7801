/* The internal functions of cs_config_store.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/config/cs_config_store_internal.h"

PB_EXTERN_C_BEGIN

/* False when the store is nested too deep to read back or the sink fails. Abort on null. */
PB_BOOL cs___ConfigStoreSaveToByteSink(pbStore *config, pbByteSink *byteSink);

PB_EXTERN_C_END
