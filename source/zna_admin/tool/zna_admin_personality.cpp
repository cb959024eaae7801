/* The module's personality: a tool switch over the sub-commands in their fixed order. A
   sub-command whose function this build lacks is left out, and the switch reports its name as
   unknown. */
#include "pb/base/pb_tool_switch.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/tool/zna_admin_personality_private.h"

namespace {

struct PersonalityTool {
    const char *name;
    pbToolSwitchToolFunc func;
};

}  // namespace

extern "C" {

PB_BOOL znaAdmin___ModulePersonality(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    const PersonalityTool tools[] = {
        {"shutdown", znaAdmin___ModulePersonalityShutdown},
        {"execute", znaAdmin___ModulePersonalityExecute},
        {"update", znaAdmin___ModulePersonalitySystemUpdate},
        {"install", znaAdmin___ModulePersonalityInstallPackage},
        {"timezone", znaAdmin___ModulePersonalityTimezone},
        {"hostname", znaAdmin___ModulePersonalityHostname},
        {"user", znaAdmin___ModulePersonalityUser},
        {"service", znaAdmin___ModulePersonalityService},
        {"ssh", znaAdmin___ModulePersonalitySsh},
        {"temporary", znaAdmin___ModulePersonalityTemporary},
        {"version", znaAdmin___ModulePersonalityVersion},
        {"ar", znaAdmin___ModulePersonalityAr},
        {"proxy", znaAdmin___ModulePersonalityProxy},
        {"store", znaAdmin___ModulePersonalityStore},
        {"print", znaAdmin___ModulePersonalityDebugPrint},
        {"signature", znaAdmin___ModulePersonalitySignatureCheck},
    };
    auto toolSwitch = pb::adopt(pbToolSwitchCreate());
    for (const PersonalityTool &tool : tools)
        if (tool.func) pbToolSwitchSetToolCstr(toolSwitch.ptr(), tool.name, -1, tool.func);
    return pbToolSwitchRunTool(toolSwitch.get(), argv, out, abortSignal);
}

}  // extern "C"
