/* What the files of the unix library share and nothing outside it may bind to: the start-up and
   shutdown hooks of its components. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h): SIGPIPE ignored while the module runs,
   the name tables of the flag sets, SIGCHLD handling (the handler, its thread and the chain of
   one-shot signals), the abort thread with its signal and the terminal's colours, and the epoll
   poll threads, whose start may fail. The poll threads stop in the shutdown hook, the rest in
   shutdown-wait, once the module's objects are gone. */
#define UNIX___MODULE_COMPONENTS(X)                                                                \
    X(Sigpipe, WAIT) X(FileFlags, WAIT) X(FilePollStatus, WAIT) X(ProcessFlags, WAIT)              \
    X(ProcessChildImp, WAIT) X(Term, WAIT) X(FilePollThreads, TRY_SHUTDOWN)

#define UNIX___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(unix, name, phase)

PB_EXTERN_C_BEGIN
UNIX___MODULE_COMPONENTS(UNIX___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *unix___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
