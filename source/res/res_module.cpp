/* The module object of the resources library, whose hooks are the runner of its component list
   (res_private.h) and the resource tool. */
#include "res/res_module.h"

#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "res/res_private.h"

#define RES___COMPONENT(name, phase) PB_COMPONENT(res, name, phase)

namespace {

constexpr pb::Component components[] = {RES___MODULE_COMPONENTS(RES___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(res,
                 .description = "Resource access, file upload and download",
                 .version = "0.0",
                 .components = Components::hooks,
                 .personality = res___Tool);

extern "C" {

pb___Module *resModule(void) { return &res___module; }

const char *res___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
