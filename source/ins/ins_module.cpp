/* The module object of the ins library, whose hooks are the runner of its component list
   (ins_private.h). */
#include "ins/ins_module.h"
#include "ins/ins_module_private.h"

#include "ins/ins_private.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"

#define INS___COMPONENT(name, phase) PB_COMPONENT(ins, name, phase)

namespace {

constexpr pb::Component components[] = {INS___MODULE_COMPONENTS(INS___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(ins,
                 .description = "Secure Internetworking",
                 .version = "2.0",
                 .components = Components::hooks);

extern "C" {

pb___Module *insModule(void) { return &ins___module; }

const char *ins___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
