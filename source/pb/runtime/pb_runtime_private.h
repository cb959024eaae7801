/* The internal functions of pb_runtime.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_runtime.h"

PB_EXTERN_C_BEGIN

/* The directories another product would have with these runtime flags. */
pb___RuntimePaths *pb___RuntimePathsForProduct(PB_INT flags, pbString *productName);

/* Milliseconds to wait for one module's objects at unload. */
PB_INT pb___RuntimeUnloadModuleTimeout(void);

/* Names of the components started, in start-up order (for diagnostics and tests). */
PB_INT pb___RuntimeComponentsCount(void);
const char *pb___RuntimeComponentName(PB_INT idx);
PB_BOOL pb___RuntimeComponentPresent(PB_INT idx);
/* Name of the component that stops at the given step of shutdown. */
const char *pb___RuntimeComponentShutdownName(PB_INT step);

PB_EXTERN_C_END
