/* The module object of the configuration and status bindings, whose hooks are the runner of its
   component list (csipc_private.h). */
#include "csipc/csipc_module.h"

#include "csipc/csipc_private.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"

#define CSIPC___COMPONENT(name, phase) PB_COMPONENT(csipc, name, phase)

namespace {

constexpr pb::Component components[] = {CSIPC___MODULE_COMPONENTS(CSIPC___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(csipc, .description = "IPC bindings for Configuration and Status", .version = "3.0",
                 .components = Components::hooks);

extern "C" {

pb___Module *csipcModule(void) { return &csipc___module; }

const char *csipc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
