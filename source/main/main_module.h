/* The module "main", the daemon's main program: loads the system configuration and runs until
   termination is asked for. Its current options are read by every configuration task. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

typedef struct mainOptions mainOptions;
typedef struct csStatus csStatus;

extern pb___Module main___module;
extern const pb___ModuleRecord main___module_record;

pb___Module *mainModule(void);

/* The current options (new reference). */
mainOptions *mainModuleOptions(void);
/* Makes options current and shows their store as the trace configuration of the stream "main". */
void mainModuleSetOptions(mainOptions *options);
/* The status of the module's reporter (new reference). */
csStatus *mainModuleCsStatus(void);

PB_EXTERN_C_END
