/* What the files of the misc library share and nothing outside it may bind to: the start-up list
   of its services. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

typedef struct pbVector pbVector;
typedef struct pbMessageSink pbMessageSink;
typedef struct pbSignal pbSignal;

/* Every component, in start-up order (pb_component.h). A service whose code is not built yet has
   no hooks and is skipped; the firewall's refresh halts first and releases its last objects in
   shutdown-wait. */
#define MISC___MODULE_COMPONENTS(X)                                                                \
    X(PasswordVerificationFlags, SHUTDOWN) X(KeyboardStrings, SHUTDOWN) X(TimeDaysFlags, SHUTDOWN)  \
    X(TimeReporterCs, SHUTDOWN) X(TimezoneIpc, SHUTDOWN) X(Firewall, HALT_SHUTDOWN_WAIT)           \
    X(Virtualization, SHUTDOWN) X(ProbeTlsIpc, SHUTDOWN) X(OdbcInfoIpc, SHUTDOWN)

#define MISC___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(misc, name, phase)

PB_EXTERN_C_BEGIN
MISC___MODULE_COMPONENTS(MISC___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *misc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

/* The module's personality: the tool switch of misc_tool.cpp. */
PB___HIDDEN PB_BOOL misc___ModulePersonality(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal);

PB_EXTERN_C_END
