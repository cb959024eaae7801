/* The process-wide table of controllables by identifier, where the control protocol finds them.
   Its halt empties it for good: later look-ups find nothing, entries and removals do nothing. */
#pragma once

#include "ipc/control/ipc_controllable_imp_private.h"

PB_EXTERN_C_BEGIN

/* The module's halt: the table is emptied for good. */
void ipc___ControllableTableHalt(void);

/* False when the identifier is taken; true (nothing entered) after the halt. */
PB_BOOL ipc___ControllableTableTryRegister(pbIdentifier *identifier, ipc___ControllableImp *imp);
/* The identifier is in the table, unless the table has been halted. */
void ipc___ControllableTableRemove(pbIdentifier *identifier);
ipc___ControllableImp *ipc___ControllableTableLookup(pbIdentifier *identifier);

PB_EXTERN_C_END
