/* The module object of the misc library, whose four hooks are the runner of its component list
   (misc_private.h). */
#include "misc/misc_module.h"

#include "misc/misc_private.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"

#define MISC___COMPONENT(name, phase) PB_COMPONENT(misc, name, phase)

namespace {

constexpr pb::Component components[] = {MISC___MODULE_COMPONENTS(MISC___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(misc,
                 .description = "various functionaliy",
                 .version = "1.0",
                 .extensions = "",
                 .components = Components::hooks,
                 .personality = misc___ModulePersonality);

extern "C" {

pb___Module *miscModule(void) { return &misc___module; }

const char *misc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
