/* The module object of the main library, whose hooks are the runner of its component list
   (main_private.h), and its personality. */
#include "main/main_module.h"

#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "main/base/main_main_private.h"
#include "main/main_private.h"

#define MAIN___COMPONENT(name, phase) PB_COMPONENT(main, name, phase)

namespace {

constexpr pb::Component components[] = {MAIN___MODULE_COMPONENTS(MAIN___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(main,
                 .description = "Main Program",
                 .version = "1.0",
                 .components = Components::hooks,
                 .personality = main___ModulePersonality);

extern "C" {

pb___Module *mainModule(void) { return &main___module; }

const char *main___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
