/* The module object of the diagnostics library, whose hooks are the runner of its component list
   (dbg_private.h). */
#include "dbg/dbg_module.h"

#include "dbg/dbg_private.h"
#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"

#define DBG___COMPONENT(name, phase) PB_COMPONENT(dbg, name, phase)

namespace {

constexpr pb::Component components[] = {DBG___MODULE_COMPONENTS(DBG___COMPONENT)};
using Components = pb::Components<components>;

}  // namespace

PB_MODULE_DEFINE(dbg, .description = "Debugging", .version = "0.0", .components = Components::hooks);

extern "C" {

pb___Module *dbgModule(void) { return &dbg___module; }

const char *dbg___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
