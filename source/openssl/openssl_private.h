/* What the files of the openssl library share and nothing outside it may bind to: the start-up
   and shutdown hooks of its component. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h): the runtime's user information "openssl". */
#define OPENSSL___MODULE_COMPONENTS(X) X(UserInformation, SHUTDOWN)

#define OPENSSL___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(openssl, name, phase)

PB_EXTERN_C_BEGIN
OPENSSL___MODULE_COMPONENTS(OPENSSL___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *openssl___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
