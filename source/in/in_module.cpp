/* The module object of the in library, whose three hooks are the runner of its component list
   (in_private.h). */
#include "in/in_module.h"
#include "in/in_module_private.h"

#include "in/in_private.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"

#define IN___COMPONENT(name, phase) PB_COMPONENT(in, name, phase)

namespace {

constexpr pb::Component components[] = {IN___MODULE_COMPONENTS(IN___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(in,
                 .description = "Internetworking",
                 .version = "20.0",
                 .components = Components::hooks);

extern "C" {

pb___Module *inModule(void) { return &in___module; }

const char *in___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
