/* The internal function of tr_backend.h that other libraries bind: a hand-over that a backend asks
   for from inside one of its callbacks, for the trace output's file ring. */
#pragma once

#include "tr/tr_backend.h"

PB_EXTERN_C_BEGIN

/* Like trBackendCreate with a predecessor, but only from inside one of the predecessor's callbacks
   (the trace system's lock is held): the new backend is started, replayed and put in the
   predecessor's place when the trace system leaves its lock, so every event after the current one
   goes to it alone. */
trBackend *tr___BackendCreateReplacing(
    trBackendStartFunc startFunc, trBackendEndFunc endFunc, trBackendTimeSyncFunc timeSyncFunc,
    trBackendStreamStartFunc streamStartFunc, trBackendStreamEndFunc streamEndFunc,
    trBackendStreamSetPropertyFunc streamSetPropertyFunc, trBackendStreamDelPropertyFunc streamDelPropertyFunc,
    trBackendStreamMessageFunc streamMessageFunc, trBackendStreamSetLinkFunc streamSetLinkFunc,
    trBackendStreamDelLinkFunc streamDelLinkFunc, trBackendToolSpecificDataFunc toolSpecificDataFunc, pbObj *closure,
    trBackend *predecessor);

PB_EXTERN_C_END
