/* Leak reports of the runtime: the snapshot of a module that does not finish at unload and the
   final report of pb's own objects at shutdown. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

/* The module's remaining sorts and objects, after the snapshot header when asked to. */
PB___HIDDEN void pb___RuntimeSnapshotModule(pb___Module *module, PB_BOOL withHeader);
/* pb's remaining sorts and objects; flags are the run's flags (the runtime runs minimal now). */
PB___HIDDEN void pb___RuntimeSnapshotFinal(PB_INT flags);

PB_EXTERN_C_END
