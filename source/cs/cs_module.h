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

PB_EXTERN_C_END
