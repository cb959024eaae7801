/* The internal functions of cs_object.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/object/cs_object.h"

PB_EXTERN_C_BEGIN

/* Never null: what the sort makes of the config, else a fallback wrapper holding the sort name and
   the config; a fallback wrapper whose sort now makes the object is unwrapped. */
pbObj *cs___ObjectCreateWithFallback(pbString *sortName, pbStore *optionalConfig);

PB_EXTERN_C_END
