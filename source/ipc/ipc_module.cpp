/* The module object of the ipc library, whose hooks are the runner of its component list
   (ipc_private.h). */
#include "ipc/ipc_module.h"
#include "ipc/ipc_module_private.h"

#include "ipc/ipc_private.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"

#define IPC___COMPONENT(name, phase) PB_COMPONENT(ipc, name, phase)

namespace {

constexpr pb::Component components[] = {IPC___MODULE_COMPONENTS(IPC___COMPONENT)
                                          IPC___CONTROL_COMPONENTS(IPC___COMPONENT)
                                              IPC___ACCESS_COMPONENTS(IPC___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(ipc,
                 .description = "Inter-process Communication",
                 .version = "5.0",
                 .components = Components::hooks);

extern "C" {

pb___Module *ipcModule(void) { return &ipc___module; }

const char *ipc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
