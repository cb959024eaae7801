/* The registry of controls: which registered control is the writer, which one waits, and whether
   the writer holds the write lock. Tokens are objects compared by identity (the controls'
   implementations). Changes take the region exclusively and assert the update signal; the registry
   never calls into a control. */
#pragma once

#include "main/control/main_control_flags.h"
#include "main/control/main_control_state.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;

/* Registering a token twice is a programming error. */
void main___ControlDbRegister(pbObj *token, PB_INT flags);
/* The token must be registered; a writer must be neither busy nor have a waiter behind it. */
void main___ControlDbUnregister(pbObj *token);
PB_INT main___ControlDbFlags(pbObj *token);
PB_INT main___ControlDbState(pbObj *token);
/* False unless the token is the writer, which must not be busy yet. */
PB_BOOL main___ControlDbTrySetWriteBusy(pbObj *token);
/* The token must be the busy writer; a waiter takes over. */
void main___ControlDbClearWriteBusy(pbObj *token);
void main___ControlDbUpdateAddSignalable(pbSignalable *signalable);
void main___ControlDbUpdateDelSignalable(pbSignalable *signalable);

PB_EXTERN_C_END
