/* The module object of the rfc library, whose hooks are the runner of its component list
   (rfc_private.h): the module-wide name tables. */
#include "rfc/rfc_module.h"

#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "rfc/rfc_private.h"

#define RFC___COMPONENT(name, phase) PB_COMPONENT(rfc, name, phase)

namespace {

constexpr pb::Component components[] = {RFC___MODULE_COMPONENTS(RFC___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(rfc,
                 .description = "Various RFCs",
                 .version = "0.0",
                 .extensions = "",
                 .components = Components::hooks);

extern "C" {

pb___Module *rfcModule(void) { return &rfc___module; }

const char *rfc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
