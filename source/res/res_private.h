/* What the files of the res library share and nothing outside it may bind to: the start-up and
   shutdown hooks of its components and the resource tool. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h): the name table of the roots, then the IPC
   file functions and their stream token. */
#define RES___MODULE_COMPONENTS(X) X(Root, SHUTDOWN) X(IpcFile, SHUTDOWN)

#define RES___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(res, name, phase)

PB_EXTERN_C_BEGIN

typedef struct pbVector pbVector;
typedef struct pbMessageSink pbMessageSink;
typedef struct pbSignal pbSignal;

RES___MODULE_COMPONENTS(RES___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *res___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

/* The module's personality: the resource tool (res_tool.cpp). */
PB___HIDDEN PB_BOOL res___Tool(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal);

PB_EXTERN_C_END
