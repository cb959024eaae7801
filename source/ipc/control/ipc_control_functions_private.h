/* The control protocol's six IPC functions, registered while the module runs, and the decoders of
   their payloads, which read what any client sends. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_decoder.h"

PB_EXTERN_C_BEGIN

/* "ipcControlStart": Int 0, the control session identifier, the controllable identifier and
   nothing more. */
PB_BOOL ipc___ControlDecodeStart(pbBuffer *payload, pbIdentifier **sessionIdentifier,
                                 pbIdentifier **controllableIdentifier);
/* The control session identifier every other request starts with. */
PB_BOOL ipc___ControlDecodeIdentifier(pbDecoder *dec, pbIdentifier **identifier);
/* The rest of "ipcControlStop", "ipcControlState" and "ipcControlTerminate": nothing. */
PB_BOOL ipc___ControlDecodeNothingMore(pbDecoder *dec);
/* The rest of "ipcControlSetNotify": the flags' text and nothing more, normalised. */
PB_BOOL ipc___ControlDecodeSetNotify(pbDecoder *dec, PB_INT *notifyFlags);
/* The rest of "ipcControlRequest": a name passing pbNameOk with the private form allowed, then
   any bytes, the payload (empty when none). */
PB_BOOL ipc___ControlDecodeRequest(pbDecoder *dec, pbString **function, pbBuffer **payload);

PB_EXTERN_C_END
