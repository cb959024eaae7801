/* The CARP component's implementation object and its module-wide globals: a process with its
   trace stream and timer, and the live implementation objects under a monitor. The module does
   not call the four hooks; tests do, in the order of a module's start-up, halt, shutdown and
   shutdown-wait. */
#pragma once

#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_sort.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___CarpImp znaAdmin___CarpImp;

/* A new implementation object with its trace stream, entered into the live ones. */
znaAdmin___CarpImp *znaAdmin___CarpImpCreate(trAnchor *anchor);
/* Leaves the live ones; once. */
void znaAdmin___CarpImpHalt(znaAdmin___CarpImp *imp);
void znaAdmin___CarpImpTraceCompleteAnchor(znaAdmin___CarpImp *imp, trAnchor *anchor);

void znaAdmin___CarpStartup(void);
void znaAdmin___CarpHalt(void);
void znaAdmin___CarpShutdown(void);
void znaAdmin___CarpShutdownWait(void);
/* The process function: nothing to do yet. */
void znaAdmin___CarpProcessFunc(pbObj *argument);

/* The live implementation objects (for tests). */
pbVector *znaAdmin___CarpImpsVector(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___CARP_IMP, znaAdmin___CarpImp, znaAdmin___CarpImp);
