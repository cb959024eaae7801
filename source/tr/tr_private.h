/* What the files of the tr library share and nothing outside it may bind to: the start-up and
   shutdown hooks of its components. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h): the name tables of the enumerations, the
   four special property names and the shared true value, the trace system, and time
   synchronisation last, which makes the first synchronisation streams and backends need. */
#define TR___MODULE_COMPONENTS(X)                                                                  \
    X(StreamFlag, SHUTDOWN) X(PropertyValueType, SHUTDOWN) X(Stream, SHUTDOWN) X(System, SHUTDOWN) \
    X(TimeSync, SHUTDOWN)

#define TR___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(tr, name, phase)

PB_EXTERN_C_BEGIN
TR___MODULE_COMPONENTS(TR___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *tr___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
