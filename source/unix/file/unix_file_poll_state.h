/* The poll state of one descriptor: what a poll thread has seen of it. Error and hang-up are one-shot
   signals that stay; readable and writable are alerts, set when reported and unset when requested
   again. Every addition fires the status signal, which is then replaced by a fresh one. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_sort.h"
#include "unix/file/unix_file_poll_status.h"

PB_EXTERN_C_BEGIN

typedef struct unix___FilePollState unix___FilePollState;

unix___FilePollState *unix___FilePollStateCreate(int fd);
int unix___FilePollStateDescriptor(unix___FilePollState *state);

PB_INT unix___FilePollStateStatus(unix___FilePollState *state);
void unix___FilePollStateStatusAddSignalable(unix___FilePollState *state, pbSignalable *signalable);
void unix___FilePollStateStatusDelSignalable(unix___FilePollState *state, pbSignalable *signalable);

PB_BOOL unix___FilePollStateError(unix___FilePollState *state);
void unix___FilePollStateErrorAddSignalable(unix___FilePollState *state, pbSignalable *signalable);
void unix___FilePollStateErrorDelSignalable(unix___FilePollState *state, pbSignalable *signalable);
PB_BOOL unix___FilePollStateHup(unix___FilePollState *state);
void unix___FilePollStateHupAddSignalable(unix___FilePollState *state, pbSignalable *signalable);
void unix___FilePollStateHupDelSignalable(unix___FilePollState *state, pbSignalable *signalable);

PB_BOOL unix___FilePollStateRead(unix___FilePollState *state);
void unix___FilePollStateReadAddAlertable(unix___FilePollState *state, pbAlertable *alertable);
void unix___FilePollStateReadDelAlertable(unix___FilePollState *state, pbAlertable *alertable);
PB_BOOL unix___FilePollStateWrite(unix___FilePollState *state);
void unix___FilePollStateWriteAddAlertable(unix___FilePollState *state, pbAlertable *alertable);
void unix___FilePollStateWriteDelAlertable(unix___FilePollState *state, pbAlertable *alertable);

/* Latches newly seen conditions; nothing happens when none is new. */
void unix___FilePollStateModifyAdd(unix___FilePollState *state, PB_INT status);
/* Forgets READ and WRITE; ERROR and HUP in the argument are ignored. */
void unix___FilePollStateModifyRemove(unix___FilePollState *state, PB_INT status);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX___FILE_POLL_STATE, unix___FilePollState, unix___FilePollState);
