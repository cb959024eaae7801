/* The module object of the tracing library and its hooks, which start and stop the module's pieces
   in one fixed order: stream flags, property value types, stream property names, the trace system,
   time synchronisation (which makes the first synchronisation); shutdown in reverse. */
#include "tr/tr_module.h"

#include "pb/runtime/pb_module_define.h"
#include "tr/tr_property_value_type.h"
#include "tr/tr_stream.h"
#include "tr/tr_stream_flag.h"
#include "tr/tr_system.h"
#include "tr/tr_time_sync.h"

extern "C" {

PB_BOOL tr___ModuleStartup(void)
{
    tr___StreamFlagStartup();
    tr___PropertyValueTypeStartup();
    tr___StreamStartup();
    tr___SystemStartup();
    // Makes the first synchronisation, which streams and backends need before anything else.
    tr___TimeSyncStartup();
    return PB_TRUE;
}

void tr___ModuleShutdown(void)
{
    tr___TimeSyncShutdown();
    tr___SystemShutdown();
    tr___StreamShutdown();
    tr___PropertyValueTypeShutdown();
    tr___StreamFlagShutdown();
}

}  // extern "C"

PB_MODULE_DEFINE(tr,
                 .description = "Trace",
                 .version = "0.0",
                 .extensions = "trio",
                 .startup = tr___ModuleStartup,
                 .shutdown = tr___ModuleShutdown)

extern "C" pb___Module *trModule(void) { return &tr___module; }
