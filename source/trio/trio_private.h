/* What the files of the trio library share and nothing outside it may bind to: the start-up list of
   its pieces and the process domain every trace output runs on. */
#pragma once

#include "pb/exec/pb_process_domain.h"
#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h). Without the "TRIO" domain nothing else
   starts. Trace files and rings outlive the shutdown hook while their backends write their queues
   (the runtime waits for them before shutdown-wait), and may open a file meanwhile: the domain
   and the tables a backend writes with stop only in shutdown-wait. */
#define TRIO___MODULE_COMPONENTS(X)                                                                \
    X(ModuleDomain, TRY_WAIT) X(Flags, WAIT) X(Version, WAIT)                                      \
    X(Csupdate20140123, SHUTDOWN) X(FileCs, SHUTDOWN) X(IpcExecute, SHUTDOWN)                      \
    X(IpcFunctions, SHUTDOWN) X(SplitCs, SHUTDOWN)

#define TRIO___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(trio, name, phase)

PB_EXTERN_C_BEGIN
TRIO___MODULE_COMPONENTS(TRIO___COMPONENT_HOOKS)

/* The domain "TRIO" (new reference); null before start-up or after a failed one. */
pbProcessDomain *trio___ModulePbProcessDomain(void);

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *trio___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
