/* The module object of the cs library, whose four hooks are the runner of its component list
   (cs_private.h), and the module's trace stream. */
#include "cs/cs_module.h"
#include "cs/cs_module_private.h"
#include "cs/object/cs_object_table_private.h"

#include "pb/runtime/pb_components.h"
#include "pb/runtime/pb_module_define.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "tr/tr_stream.h"

#define CS___COMPONENT(name, phase) PB_COMPONENT(cs, name, phase)

namespace {

constexpr pb::Component components[] = {CS___MODULE_COMPONENTS(CS___COMPONENT)};
using Components = pb::Components<components>;

trStream *moduleStream = nullptr;

}  // namespace

PB_MODULE_DEFINE(cs,
                 .description = "Configuration and Status",
                 .version = "6.0",
                 .extensions = "zna_admin misc",
                 .components = Components::hooks);

extern "C" {

pb___Module *csModule(void) { return &cs___module; }

void cs___ModuleTrStreamStartup(void) { moduleStream = trStreamCreateCstr("cs", -1); }

void cs___ModuleTrStreamShutdown(void)
{
    trStreamRelease(moduleStream);
    moduleStream = cs___Invalid<trStream>();
}

trStream *cs___ModuleTrStream(void)
{
    // Before start-up and after shutdown the stream is not there.
    if (!moduleStream || moduleStream == cs___Invalid<trStream>()) return nullptr;
    return trStreamRetain(moduleStream);
}

const char *cs___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present)
{
    return Components::at(hook, step, present);
}

}  // extern "C"
