/* The terminate signal: the one request that ends the daemon. Asserted once, it never clears
   within a run of the module; the request is also the status item "mainTerminating". */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;

/* From any thread; a second call only writes the status item again. */
void mainTerminate(void);
PB_BOOL mainTerminating(void);
/* A signalable added after the request fires at once. */
void mainTerminatingAddSignalable(pbSignalable *signalable);
void mainTerminatingDelSignalable(pbSignalable *signalable);

PB_EXTERN_C_END
