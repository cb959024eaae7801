/* What the files of the main library share and nothing outside it may bind to: the start-up list
   of its pieces and the module's trace stream, process domain and status reporter. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

typedef struct pbProcessDomain pbProcessDomain;
typedef struct trStream trStream;
typedef struct csStatusReporter csStatusReporter;

/* Every component, in start-up order (pb_component.h). A configuration task may still run after
   the personality returned (its owner stopped waiting for it), and the runtime waits for it
   between shutdown and shutdown-wait: whatever a task or a control reads (the trace stream, the
   domain, the status reporter, the flag sets, the registry, the terminate signal, the options)
   stops only in shutdown-wait. */
#define MAIN___MODULE_COMPONENTS(X)                                                                \
    X(ModuleTrace, WAIT) X(ModuleDomain, TRY_WAIT) X(ModuleStatus, WAIT) X(ConfigFlags, WAIT)      \
    X(ConfigTaskType, WAIT) X(ControlFlags, WAIT) X(ControlState, WAIT) X(ControlDb, WAIT)         \
    X(Terminate, WAIT) X(IpcPlainRequestType, WAIT) X(IpcControl, HALT_WAIT) X(IpcExecute, SHUTDOWN)     \
    X(IpcFunctions, SHUTDOWN) X(ModuleOptions, WAIT)

#define MAIN___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(main, name, phase)

PB_EXTERN_C_BEGIN
MAIN___MODULE_COMPONENTS(MAIN___COMPONENT_HOOKS)

/* The module's globals (new references); null before start-up or after shutdown-wait. */
trStream *main___ModuleTrStream(void);
pbProcessDomain *main___ModulePbProcessDomain(void);
csStatusReporter *main___ModuleCsStatusReporter(void);

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *main___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
