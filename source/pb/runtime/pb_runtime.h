/* Runtime start-up and shutdown: the frame around every component and module. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* Receives one line of output as code points. */
typedef void (*pbRuntimePrintFunc)(const PB_CHAR *chars, PB_INT length);

void pbRuntimeStartup(PB_INT flags, PB_INT optionalUnloadModuleTimeout, pbRuntimePrintFunc printFunc,
                      const char *applicationIdentifier, const char *applicationFriendlyName,
                      const char *applicationVersion);
void pbRuntimeShutdown(void);

/* Milliseconds to wait for one module's objects at unload. */
PB_INT pb___RuntimeUnloadModuleTimeout(void);

/* Names of the components started, in start-up order (for diagnostics and tests). */
PB_INT pb___RuntimeComponentsCount(void);
const char *pb___RuntimeComponentName(PB_INT idx);
PB_BOOL pb___RuntimeComponentPresent(PB_INT idx);
/* Name of the component that stops at the given step of shutdown. */
const char *pb___RuntimeComponentShutdownName(PB_INT step);

PB_EXTERN_C_END
