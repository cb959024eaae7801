/* What the files of the ipc library share and nothing outside it may bind to: the start-up list of
   its pieces and the invalid marker of released module-wide globals. Hidden, each hook binds
   inside the library when it is linked; weak, a piece whose code is not built yet is skipped. */
#pragma once

#include <stdint.h>

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* What a module-wide global holds after its shutdown: any later use crashes at once. */
template <class T>
inline T *ipc___Invalid()
{
    return reinterpret_cast<T *>(~(uintptr_t)0);
}

/* Every component, in start-up order (pb_component.h). The session halt signal is asserted in the
   module's halt and released in shutdown-wait, after the last session that removes itself from it;
   the tables and the transport enumeration go in shutdown, newest first. */
#define IPC___MODULE_COMPONENTS(X)                                                                 \
    X(Transport, SHUTDOWN) X(SessionHaltSignal, HALT_WAIT) X(FunctionTable, SHUTDOWN) X(ServerSort, SHUTDOWN) \
        X(ClientSort, SHUTDOWN) X(ExecuteTable, SHUTDOWN)

/* The control protocol's pieces, started after every piece of the list above. The feature and
   notify flag sets live until shutdown-wait; the controllable table's halt empties it for good. */
#define IPC___CONTROL_COMPONENTS(X)                                                                \
    X(ControllableFeatures, WAIT) X(ControllableTable, HALT_SHUTDOWN) X(ControlNotifyFlags, WAIT)  \
    X(ControlServerSessionTable, SHUTDOWN) X(ControlFunctions, SHUTDOWN)

/* Started last: the IPC function that probes an access for a client. */
#define IPC___ACCESS_COMPONENTS(X) X(AccessProbeIpc, SHUTDOWN)

#define IPC___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(ipc, name, phase)

PB_EXTERN_C_BEGIN
IPC___MODULE_COMPONENTS(IPC___COMPONENT_HOOKS)
IPC___CONTROL_COMPONENTS(IPC___COMPONENT_HOOKS)
IPC___ACCESS_COMPONENTS(IPC___COMPONENT_HOOKS)
PB_EXTERN_C_END
