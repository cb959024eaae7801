/* The system configuration: one store describing the runtime, every loaded module and every
   configured object, kept twice (with and without private data), rebuilt from the live system by
   a gather and applied to it by a set. Every change gives a new version and fires the update
   signal, which is replaced each time: a watcher registers again after each wake-up. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct pbStore pbStore;

/* The store with private data, retained; the version into *version (optional). */
pbStore *csConfigConfig(PB_INT *version);
/* The same tree with every module and object configuration taken without private data: the one
   a reader that must not see keys gets. */
pbStore *csConfigConfigWithoutPrivateData(PB_INT *version);
PB_INT csConfigVersion(void);
void csConfigUpdateAddSignalable(pbSignalable *signalable);
void csConfigUpdateDelSignalable(pbSignalable *signalable);

/* Both rebuild the two stores and return the new version. Module and sort backends run under the
   configuration's monitor and must not call these. Aborts on a null config. */
PB_INT csConfigGather(void);
PB_INT csConfigSetConfig(pbStore *config);

PB_EXTERN_C_END
