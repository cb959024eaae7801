/* The module object of the trio library, whose hooks are the runner of its component list
   (trio_private.h). */
#include "trio/trio_module.h"

#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "trio/trio_private.h"

#define TRIO___COMPONENT(name, phase) PB_COMPONENT(trio, name, phase)

namespace {

constexpr pb::Component components[] = {TRIO___MODULE_COMPONENTS(TRIO___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(trio,
                 .description = "Trace Input/Output",
                 .version = "8.1",
                 .components = Components::hooks);

extern "C" {

pb___Module *trioModule(void) { return &trio___module; }

const char *trio___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
