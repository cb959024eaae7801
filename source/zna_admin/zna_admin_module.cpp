/* The module object of the administration library, whose hooks are the runner of its component
   list (zna_admin_private.h), and whose personality is the administration tool. */
#include "zna_admin/zna_admin_module.h"

#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "zna_admin/tool/zna_admin_personality_private.h"
#include "zna_admin/zna_admin_private.h"

#define ZNA_ADMIN___COMPONENT(name, phase) PB_COMPONENT(znaAdmin, name, phase)

namespace {

constexpr pb::Component components[] = {ZNA_ADMIN___MODULE_COMPONENTS(ZNA_ADMIN___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(zna_admin,
                 .description = "zentrel Administration",
                 .version = "0.0",
                 .components = Components::hooks,
                 .personality = znaAdmin___ModulePersonality);

extern "C" {

pb___Module *zna_adminModule(void) { return &zna_admin___module; }

const char *zna_admin___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
