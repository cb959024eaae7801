/* What the files of the misc library share and nothing outside it may bind to: the start-up and
   shutdown hooks of its module-wide tables. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h). */
#define MISC___MODULE_COMPONENTS(X) X(PasswordVerificationFlags, SHUTDOWN) X(KeyboardStrings, SHUTDOWN)

#define MISC___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(misc, name, phase)

PB_EXTERN_C_BEGIN
MISC___MODULE_COMPONENTS(MISC___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *misc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
