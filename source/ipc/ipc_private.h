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

/* Every component, in start-up order (pb_component.h): the function table before everything that
   registers a function, the module's own functions first. The session halt signal is asserted in
   the module's halt and released in shutdown-wait, after the last session that removes itself
   from it; the feature and notify flag sets live until shutdown-wait too, for the controllables
   and control sessions freed late. The controllable table's halt empties it for good. The rest
   goes in shutdown, newest first. */
#define IPC___MODULE_COMPONENTS(X)                                                                 \
    X(Transport, SHUTDOWN) X(SessionHaltSignal, HALT_WAIT) X(FunctionTable, SHUTDOWN) X(Builtins, SHUTDOWN) \
    X(ServerSort, SHUTDOWN) X(ClientSort, SHUTDOWN) X(ExecuteTable, SHUTDOWN) X(ControllableFeatures, WAIT)  \
    X(ControllableTable, HALT_SHUTDOWN) X(ControlNotifyFlags, WAIT) X(ControlServerSessionTable, WAIT)        \
    X(ControlFunctions, SHUTDOWN) X(Csupdate, SHUTDOWN) X(AccessProbeIpc, SHUTDOWN)

#define IPC___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(ipc, name, phase)

PB_EXTERN_C_BEGIN
IPC___MODULE_COMPONENTS(IPC___COMPONENT_HOOKS)

typedef struct pbVector pbVector;
typedef struct pbMessageSink pbMessageSink;
typedef struct pbSignal pbSignal;

/* The module's personality and its tool "initialize" (pbToolSwitchToolFunc), which writes the
   configuration and access file of a new server. */
PB___HIDDEN PB_BOOL ipc___ModulePersonality(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal);
PB___HIDDEN PB_BOOL ipc___AccessToolInitialize(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal);
PB_EXTERN_C_END
