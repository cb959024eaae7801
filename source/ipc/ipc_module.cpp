/* The module object of the ipc library, whose hooks are the runner of its component list
   (ipc_private.h), and its personality: the tools "initialize" and "execute". */
#include "ipc/ipc_module.h"
#include "ipc/ipc_module_private.h"

#include "ipc/execute/ipc_execute_private.h"
#include "ipc/ipc_private.h"
#include "pb/base/pb_tool_switch.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "pb/runtime/pb_ref.h"

#define IPC___COMPONENT(name, phase) PB_COMPONENT(ipc, name, phase)

namespace {

constexpr pb::Component components[] = {IPC___MODULE_COMPONENTS(IPC___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(ipc,
                 .description = "Inter-process Communication",
                 .version = "5.0",
                 .extensions = "zna_admin csipc dbg main res trio",
                 .components = Components::hooks,
                 .personality = ipc___ModulePersonality);

extern "C" {

pb___Module *ipcModule(void) { return &ipc___module; }

PB_BOOL ipc___ModulePersonality(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    auto tools = pb::adopt(pbToolSwitchCreate());
    pbToolSwitchSetToolCstr(tools.ptr(), "initialize", -1, ipc___AccessToolInitialize);
    pbToolSwitchSetToolCstr(tools.ptr(), "execute", -1, ipc___ExecuteTool);
    return pbToolSwitchRunTool(tools.get(), argv, out, abortSignal);
}

const char *ipc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
