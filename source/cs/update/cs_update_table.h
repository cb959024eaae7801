/* The process-wide update table: date -> the records of that date. A run calls every registered
   migration once, dates in calendar order, under the table's monitor from start to end. */
#pragma once

#include "cs/update/cs_update_record.h"

PB_EXTERN_C_BEGIN

/* Runs every migration on the document in the caller's variable, which may be replaced. */
void csUpdateTableUpdate(csUpdate **update);

PB_EXTERN_C_END
