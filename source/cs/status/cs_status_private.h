/* The internal functions of cs_status.h, shared by the library's own files and its tests only. */
#pragma once

#include "cs/status/cs_status.h"

PB_EXTERN_C_BEGIN

/* Changes of the component system; each asserts the update signal once and puts a fresh one in
   place; any change to an ended status aborts. */
csStatus *cs___StatusCreate(void);
void cs___StatusSetItems(csStatus *stat, struct csStatusItems *items);
void cs___StatusSetItem(csStatus *stat, pbString *name, csStatusItem *item);
void cs___StatusDelItem(csStatus *stat, pbString *name);
void cs___StatusSetEnd(csStatus *stat);

PB_EXTERN_C_END
