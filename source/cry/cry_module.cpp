/* The module object of the cry library, whose hooks are the runner of its component list
   (cry_private.h). */
#include "cry/cry_module.h"
#include "cry/cry_module_private.h"

#include "cry/cry_private.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"

#define CRY___COMPONENT(name, phase) PB_COMPONENT(cry, name, phase)

namespace {

constexpr pb::Component components[] = {CRY___MODULE_COMPONENTS(CRY___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(cry,
                 .description = "Cryptography",
                 .version = "0.2",
                 .components = Components::hooks);

extern "C" {

pb___Module *cryModule(void) { return &cry___module; }

const char *cry___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
