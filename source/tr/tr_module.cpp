/* The module object of the tracing library and its hooks, which start and stop the module's pieces
   in one fixed order: stream flags, property value types, stream property names, the trace system,
   time synchronisation (which makes the first synchronisation); shutdown in reverse. */
#include "tr/tr_module.h"

#include "pb/base/pb_time.h"
#include "pb/base/pb_timezone.h"
#include "pb/runtime/pb_module_define.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_system.h"

/* Pieces built in other files of the library. Weak until each is part of it: a missing one is skipped. */
extern "C" {
PB___HIDDEN __attribute__((weak)) void tr___StreamFlagStartup(void);
PB___HIDDEN __attribute__((weak)) void tr___StreamFlagShutdown(void);
PB___HIDDEN __attribute__((weak)) void tr___PropertyValueTypeStartup(void);
PB___HIDDEN __attribute__((weak)) void tr___PropertyValueTypeShutdown(void);
PB___HIDDEN __attribute__((weak)) void tr___StreamStartup(void);
PB___HIDDEN __attribute__((weak)) void tr___StreamShutdown(void);
PB___HIDDEN __attribute__((weak)) void tr___TimeSyncStartup(void);
PB___HIDDEN __attribute__((weak)) void tr___TimeSyncShutdown(void);
}

namespace {

void runIfPresent(void (*hook)(void))
{
    if (hook) hook();
}

}  // namespace

extern "C" {

PB_BOOL tr___ModuleStartup(void)
{
    runIfPresent(tr___StreamFlagStartup);
    runIfPresent(tr___PropertyValueTypeStartup);
    runIfPresent(tr___StreamStartup);
    tr___SystemStartup();
    if (tr___TimeSyncStartup) {
        tr___TimeSyncStartup();
    } else {
        // Streams and backends need one synchronisation before anything else.
        auto now = pb::adopt(pbTimeNow());
        tr___SystemTimeSync(pbTimestamp(), now.get(), pbTimezoneUtcOffset());
    }
    return PB_TRUE;
}

void tr___ModuleShutdown(void)
{
    runIfPresent(tr___TimeSyncShutdown);
    tr___SystemShutdown();
    runIfPresent(tr___StreamShutdown);
    runIfPresent(tr___PropertyValueTypeShutdown);
    runIfPresent(tr___StreamFlagShutdown);
}

}  // extern "C"

PB_MODULE_DEFINE(tr,
                 .description = "Trace",
                 .version = "0.0",
                 .extensions = "trio",
                 .startup = tr___ModuleStartup,
                 .shutdown = tr___ModuleShutdown)

extern "C" pb___Module *trModule(void) { return &tr___module; }
