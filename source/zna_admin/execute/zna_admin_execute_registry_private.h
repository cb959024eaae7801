/* The registry of the commands that run and are followed: the module's halt ends them (SIGTERM to
   each command's process group, SIGKILL to those still running after a grace), so that no command
   holds the unload, and after the halt a command that starts is killed at once. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___ExecuteImp znaAdmin___ExecuteImp;

/* Adds a started command, whose reader holds it until Del; false after the halt. */
PB_BOOL znaAdmin___ExecuteRegistryTryAdd(znaAdmin___ExecuteImp *imp);
/* Removes it; no entry is no error. */
void znaAdmin___ExecuteRegistryDel(znaAdmin___ExecuteImp *imp);

PB_EXTERN_C_END
