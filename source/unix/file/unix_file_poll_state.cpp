/* Poll state: the status word and the status signal change under the region; the error, hang-up,
   read and write events are signals and alerts of their own, which wake whoever is registered.
   The status signal is made when the first signalable comes after a change, so a change nobody
   listens for makes none. */
#include "unix/file/unix_file_poll_state.h"
#include "unix/file/unix_file_poll_state_private.h"

#include "pb/base/pb_alert.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct unix___FilePollState {
    pbObj obj;
    int fd;
    pbRegion *region;
    PB_INT status;
    pbSignal *statusSignal;
    pbSignal *errorSignal;
    pbSignal *hupSignal;
    pbAlert *readAlert;
    pbAlert *writeAlert;
};

namespace {

void pollStateFree(pbObj *obj)
{
    auto *state = (unix___FilePollState *)obj;
    // Every field is set at creation, which cannot stop half-way.
    pbRegionRelease(state->region);
    if (state->statusSignal) pbSignalRelease(state->statusSignal);
    pbSignalRelease(state->errorSignal);
    pbSignalRelease(state->hupSignal);
    pbAlertRelease(state->readAlert);
    pbAlertRelease(state->writeAlert);
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX___FILE_POLL_STATE, unix___FilePollState, unix___FilePollState, pollStateFree, nullptr,
               nullptr);

extern "C" {

unix___FilePollState *unix___FilePollStateCreate(int fd)
{
    PB_ASSERT(fd >= 0);
    auto state = pb::adopt(unix___FilePollStateCreateObj());
    state->fd = fd;
    state->region = pbRegionCreate();
    state->errorSignal = pbSignalCreate();
    state->hupSignal = pbSignalCreate();
    state->readAlert = pbAlertCreate();
    state->writeAlert = pbAlertCreate();
    return state.release();
}

int unix___FilePollStateDescriptor(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return state->fd;
}

PB_INT unix___FilePollStateStatus(unix___FilePollState *state)
{
    PB_ASSERT(state);
    pb::RegionGuard guard(state->region, false);
    return state->status;
}

void unix___FilePollStateStatusAddSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pb::RegionGuard guard(state->region, true);
    if (!state->statusSignal) state->statusSignal = pbSignalCreate();
    pbSignalAddSignalable(state->statusSignal, signalable);
}

void unix___FilePollStateStatusDelSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pb::RegionGuard guard(state->region, false);
    if (state->statusSignal) pbSignalDelSignalable(state->statusSignal, signalable);
}

PB_BOOL unix___FilePollStateError(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return pbSignalAsserted(state->errorSignal);
}

void unix___FilePollStateErrorAddSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pbSignalAddSignalable(state->errorSignal, signalable);
}

void unix___FilePollStateErrorDelSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pbSignalDelSignalable(state->errorSignal, signalable);
}

PB_BOOL unix___FilePollStateHup(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return pbSignalAsserted(state->hupSignal);
}

void unix___FilePollStateHupAddSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pbSignalAddSignalable(state->hupSignal, signalable);
}

void unix___FilePollStateHupDelSignalable(unix___FilePollState *state, pbSignalable *signalable)
{
    PB_ASSERT(state);
    pbSignalDelSignalable(state->hupSignal, signalable);
}

PB_BOOL unix___FilePollStateRead(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return pbAlertIsSet(state->readAlert);
}

void unix___FilePollStateReadAddAlertable(unix___FilePollState *state, pbAlertable *alertable)
{
    PB_ASSERT(state);
    pbAlertAddAlertable(state->readAlert, alertable);
}

void unix___FilePollStateReadDelAlertable(unix___FilePollState *state, pbAlertable *alertable)
{
    PB_ASSERT(state);
    pbAlertDelAlertable(state->readAlert, alertable);
}

PB_BOOL unix___FilePollStateWrite(unix___FilePollState *state)
{
    PB_ASSERT(state);
    return pbAlertIsSet(state->writeAlert);
}

void unix___FilePollStateWriteAddAlertable(unix___FilePollState *state, pbAlertable *alertable)
{
    PB_ASSERT(state);
    pbAlertAddAlertable(state->writeAlert, alertable);
}

void unix___FilePollStateWriteDelAlertable(unix___FilePollState *state, pbAlertable *alertable)
{
    PB_ASSERT(state);
    pbAlertDelAlertable(state->writeAlert, alertable);
}

void unix___FilePollStateModifyAdd(unix___FilePollState *state, PB_INT status)
{
    PB_ASSERT(state);
    status = unixFilePollStatusNormalize(status);
    pb::RegionGuard guard(state->region, true);
    if (!(status & ~state->status)) return;
    state->status |= status;
    if (state->statusSignal) {
        pbSignalAssert(state->statusSignal);
        pb::replace(&state->statusSignal, nullptr);
    }

    if (status & UNIX_FILE_POLL_STATUS_ERROR) pbSignalAssert(state->errorSignal);
    if (status & UNIX_FILE_POLL_STATUS_HUP) {
        pbSignalAssert(state->hupSignal);
        pbAlertSet(state->readAlert);
    }
    if (status & UNIX_FILE_POLL_STATUS_READ) pbAlertSet(state->readAlert);
    if (status & UNIX_FILE_POLL_STATUS_WRITE) pbAlertSet(state->writeAlert);
}

void unix___FilePollStateModifyRemove(unix___FilePollState *state, PB_INT status)
{
    PB_ASSERT(state);
    pb::RegionGuard guard(state->region, true);
    const PB_INT removed =
        status & state->status & (UNIX_FILE_POLL_STATUS_READ | UNIX_FILE_POLL_STATUS_WRITE);
    if (!removed) return;
    state->status &= ~removed;
    if ((removed & UNIX_FILE_POLL_STATUS_READ) && !(state->status & UNIX_FILE_POLL_STATUS_HUP))
        pbAlertUnset(state->readAlert);
    if (removed & UNIX_FILE_POLL_STATUS_WRITE) pbAlertUnset(state->writeAlert);
}

}  // extern "C"
