/* The administration tool: the module's personality and its sixteen sub-commands, each a tool
   function of the switch (pbToolSwitchToolFunc) in a file of its own; each is false exactly when
   it wrote an error. The functions are weak: the personality registers a sub-command only when
   its function is built, so each lands on its own. Like every internal name, they leave the
   library only through its export lists. */
#pragma once

#include "pb/base/pb_vector.h"
#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbMessageSink pbMessageSink;
typedef struct pbSignal pbSignal;

#define ZNA_ADMIN___PERSONALITY_TOOL(name)                                                         \
    PB_BOOL name(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal) __attribute__((weak));

PB___HIDDEN PB_BOOL znaAdmin___ModulePersonality(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal);

ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityShutdown)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityExecute)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalitySystemUpdate)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityInstallPackage)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityTimezone)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityHostname)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityUser)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityService)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalitySsh)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityTemporary)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityVersion)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityAr)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityProxy)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityStore)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalityDebugPrint)
ZNA_ADMIN___PERSONALITY_TOOL(znaAdmin___ModulePersonalitySignatureCheck)

PB_EXTERN_C_END
