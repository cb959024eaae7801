/* The module object of the tracing library, whose hooks are the runner of its component list
   (tr_private.h). */
#include "tr/tr_module.h"

#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "tr/tr_private.h"

#define TR___COMPONENT(name, phase) PB_COMPONENT(tr, name, phase)

namespace {

constexpr pb::Component components[] = {TR___MODULE_COMPONENTS(TR___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(tr,
                 .description = "Trace",
                 .version = "0.0",
                 .extensions = "trio",
                 .components = Components::hooks);

extern "C" {

pb___Module *trModule(void) { return &tr___module; }

const char *tr___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
