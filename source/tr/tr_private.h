/* What the files of the tr library share and nothing outside it may bind to: the start-up and
   shutdown hooks of its pieces, which the module's own hooks call in order. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN
/* The name tables of the enumerations. */
PB___HIDDEN void tr___PropertyValueTypeStartup(void);
PB___HIDDEN void tr___PropertyValueTypeShutdown(void);
PB___HIDDEN void tr___StreamFlagStartup(void);
PB___HIDDEN void tr___StreamFlagShutdown(void);
/* The four special property names and the shared true value. */
PB___HIDDEN void tr___StreamStartup(void);
PB___HIDDEN void tr___StreamShutdown(void);
PB___HIDDEN void tr___SystemStartup(void);
PB___HIDDEN void tr___SystemShutdown(void);
PB___HIDDEN void tr___TimeSyncStartup(void);
PB___HIDDEN void tr___TimeSyncShutdown(void);
PB_EXTERN_C_END
