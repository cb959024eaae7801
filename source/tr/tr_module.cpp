/* The module object of the tracing library and its hooks, which start and stop the module's pieces
   in one fixed order: stream flags, property value types, stream property names, the trace system,
   time synchronisation (which makes the first synchronisation); shutdown in reverse. */
#include "tr/tr_module.h"

#include "pb/runtime/pb_module_define.h"
#include "tr/tr_private.h"

namespace {

PB_BOOL moduleStartup(void)
{
    tr___StreamFlagStartup();
    tr___PropertyValueTypeStartup();
    tr___StreamStartup();
    tr___SystemStartup();
    // Makes the first synchronisation, which streams and backends need before anything else.
    tr___TimeSyncStartup();
    return PB_TRUE;
}

void moduleShutdown(void)
{
    tr___TimeSyncShutdown();
    tr___SystemShutdown();
    tr___StreamShutdown();
    tr___PropertyValueTypeShutdown();
    tr___StreamFlagShutdown();
}

}  // namespace

PB_MODULE_DEFINE(tr,
                 .description = "Trace",
                 .version = "0.0",
                 .extensions = "trio",
                 .startup = moduleStartup,
                 .shutdown = moduleShutdown);

extern "C" pb___Module *trModule(void) { return &tr___module; }
