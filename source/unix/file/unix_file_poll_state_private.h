/* The internal functions of unix_file_poll_state.h, shared by the library's own files and its tests only. */
#pragma once

#include "unix/file/unix_file_poll_state.h"
#include "unix/file/unix_file_poll_thread.h"

PB_EXTERN_C_BEGIN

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
/* How often the READ and WRITE bits of directions were latched so far (a wrapping count): read
   before a call on the descriptor, it tells its request after EAGAIN whether a report came since. */
PB_INT unix___FilePollStateReports(unix___FilePollState *state, PB_INT directions);
/* Whether anything is registered with the state's alerts and signals: someone waits on it. */
PB_BOOL unix___FilePollStateWaited(unix___FilePollState *state);

/* The thread (retained) and slot that the state is registered at; set once, by the thread. */
void unix___FilePollStateBind(unix___FilePollState *state, unix___FilePollThread *thread, PB_INT slot);
/* The direct-wait word, changed under the poll thread's monitor only: the directions whose request
   a thread sleeping on the descriptor itself took from the loop (READ and WRITE bits); shifted by
   the first shift, those requested after EAGAIN but parked outside the kernel's mask for the next
   such sleep; by the second, those whose last such sleep found them ready. The left bit: the
   descriptor is out of the epoll set while nobody waits on it, and a registration brings it back. */
#define UNIX___FILE_POLL_DIRECT_PARKED_SHIFT 8
#define UNIX___FILE_POLL_DIRECT_HINT_SHIFT 16
#define UNIX___FILE_POLL_DIRECT_LEFT 0x1000000
PB_INT unix___FilePollStateDirect(unix___FilePollState *state);
void unix___FilePollStateSetDirect(unix___FilePollState *state, PB_INT directions);

PB_EXTERN_C_END
