/* The module "cs": configuration and status. Its record names "pb rfc tr" as dependencies and the
   administration modules as extensions. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

typedef struct trStream trStream;
typedef struct pbSignalable pbSignalable;
typedef struct csOptions csOptions;
typedef struct csStatus csStatus;

extern pb___Module cs___module;
extern const pb___ModuleRecord cs___module_record;

pb___Module *csModule(void);

/* The module's trace stream "cs", retained; null before start-up. */
trStream *cs___ModuleTrStream(void);

/* The current options, retained. Installing the object already installed does nothing; any other
   object (even an equal one) is traced, published as the status item "csMaintenanceModeActive"
   and fires the update signal. Aborts on null. */
csOptions *csModuleOptions(void);
void csModuleSetOptions(csOptions *opt);
PB_BOOL csModuleMaintenanceModeActive(void);
/* The update signal is replaced at every change: a watcher registers again after each firing. */
void csModuleUpdateAddSignalable(pbSignalable *signalable);
void csModuleUpdateDelSignalable(pbSignalable *signalable);
/* The status of the module's status reporter, retained. */
csStatus *csModuleCsStatus(void);

/* Asserted once, 10000 ms after the module started. */
PB_BOOL csStartupComplete(void);
void csStartupCompleteAddSignalable(pbSignalable *signalable);
void csStartupCompleteDelSignalable(pbSignalable *signalable);

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *cs___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
