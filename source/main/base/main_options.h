/* Main options: the configuration flags and the configuration file path that configuration tasks
   read when they load or save. A copy-on-write value with a store form. */
#pragma once

#include "main/base/main_config_flags.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct mainOptions mainOptions;
typedef struct pbPath pbPath;
typedef struct pbStore pbStore;

/* Flags MAIN_CONFIG_FLAG_UPDATE, no path: the configuration lives in the data directory. */
mainOptions *mainOptionsCreate(void);
mainOptions *mainOptionsCreateFrom(mainOptions *source);

/* "configFlags" always; "configFilePath" when a path is set. */
pbStore *mainOptionsStore(mainOptions *options);
/* From the defaults; a member that does not read is ignored. */
mainOptions *mainOptionsRestore(pbStore *store);

mainConfigFlags mainOptionsConfigFlags(mainOptions *options);
void mainOptionsSetConfigFlags(mainOptions **options, mainConfigFlags flags);

pbPath *mainOptionsConfigFilePath(mainOptions *options);
PB_BOOL mainOptionsHasConfigFilePath(mainOptions *options);
void mainOptionsSetConfigFilePath(mainOptions **options, pbPath *path);
void mainOptionsDelConfigFilePath(mainOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(main, MAIN_OPTIONS, mainOptions, mainOptions);
