/* A remote execution channel: the function's peer and the process that answers the session's
   reads in turn. A read waits its request time-out (60 s at most: longer would let one request
   hold its session, and past the clock's range the timer aborts) or until the function ends;
   lines alone never answer it early. Answers, and the releases that may free the session and with
   it the server, happen with no monitor held: the server's free halts its channels. */
#include "zna_admin/rexec/zna_admin_rexec_server_channel_private.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_peer.h"
#include "zna_admin/rexec/zna_admin_rexec_read_result_private.h"

struct znaAdmin___RexecServerChannel {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbMonitor *monitor;
    znaAdminRexecOptions *options;
    PB_BOOL intHalt;
    znaAdminRexecFunctionPeer *peer;
    ipcServerRequest *intCurrent;
    pbTimer *timer;
    pbVector *readQueue;
    pbAlertable *outputAlertable;
    pbSignalable *endSignalable;
};

namespace {

void channelFree(pbObj *obj)
{
    auto *chan = znaAdmin___RexecServerChannelFrom(obj);
    pb::replace(&chan->endSignalable, nullptr);
    pb::replace(&chan->outputAlertable, nullptr);
    pb::replace(&chan->readQueue, nullptr);
    pb::replace(&chan->timer, nullptr);
    pb::replace(&chan->intCurrent, nullptr);
    pb::replace(&chan->peer, nullptr);
    pb::replace(&chan->options, nullptr);
    pb::replace(&chan->monitor, nullptr);
    pb::replace(&chan->process, nullptr);
    pb::replace(&chan->trs, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___REXEC_SERVER_CHANNEL, znaAdmin___RexecServerChannel,
               znaAdmin___RexecServerChannel, channelFree, nullptr, nullptr);

namespace {

/* One read's answer, sent once the channel's monitor is left; payload null: none. */
struct ReadAnswer {
    pb::Ref<ipcServerRequest> request;
    pb::Ref<pbBuffer> payload;
};

pbString *peerOutput(void *peer) { return znaAdminRexecFunctionPeerOutput((znaAdminRexecFunctionPeer *)peer); }

/* The answer's payload under the channel's monitor: the lines queued by now, else the exit value
   once the function has ended, else none. Each line is written as it is taken and let go: a long
   output never lives as strings all at once. */
pb::Ref<pbBuffer> answerPayload(znaAdminRexecFunctionPeer *peer)
{
    if (auto lines = pb::adopt(znaAdmin___RexecReadResultEncodeOutputFrom(peerOutput, peer))) return lines;
    if (!znaAdminRexecFunctionPeerEnd(peer)) return {};
    auto result = pb::adopt(znaAdminRexecReadResultCreateFromExitValue(znaAdminRexecFunctionPeerEndResult(peer)));
    return pb::adopt(znaAdminRexecReadResultEncode(result.get()));
}

void znaAdmin___RexecServerChannelProcessFunc(pbObj *argument)
{
    auto chan = pb::retain(znaAdmin___RexecServerChannelFrom(argument));
    const PB_INT timeout = std::min<PB_INT>(znaAdminRexecOptionsRequestTimeout(chan->options),
                                            ZNA_ADMIN___REXEC_SERVER_CHANNEL_MAX_HOLD_MS);
    std::vector<ReadAnswer> answers;
    pb::Ref<znaAdminRexecFunctionPeer> released;
    {
        pb::MonitorGuard guard(chan->monitor);
        const bool halt = chan->intHalt;
        for (;;) {
            if (!chan->intCurrent && pbVectorLength(chan->readQueue) > 0) {
                chan->intCurrent = ipcServerRequestFrom(pbVectorObjAt(chan->readQueue, 0));
                pbVectorDelAt(&chan->readQueue, 0);
                if (timeout != 0) pbTimerSchedule(chan->timer, timeout);
            }
            if (!chan->intCurrent) break;
            // Waits on; the timer or the function's end wakes the process again.
            if (pbTimerScheduled(chan->timer) && !halt && !znaAdminRexecFunctionPeerEnd(chan->peer)) break;
            pbTimerUnschedule(chan->timer);
            answers.push_back({pb::adopt(std::exchange(chan->intCurrent, nullptr)), answerPayload(chan->peer)});
        }
        if (halt) {
            pbProcessHalt(chan->process);
            released = pb::adopt(std::exchange(chan->peer, nullptr));
        }
    }
    // In order: the process never runs twice at once.
    for (const ReadAnswer &a : answers) ipcServerRequestRespond(a.request.get(), PB_TRUE, a.payload.get());
}

}  // namespace

extern "C" {

znaAdmin___RexecServerChannel *znaAdmin___RexecServerChannelTryCreate(znaAdminRexecOptions *opt, trAnchor *anchor)
{
    PB_ASSERT(opt);
    auto command = pb::adopt(znaAdminRexecOptionsCommand(opt));
    auto chan = pb::adopt(znaAdmin___RexecServerChannelCreateObj());
    chan->monitor = pbMonitorCreate();
    chan->options = pb::retain(opt).release();
    chan->readQueue = pbVectorCreate();
    chan->trs = trStreamCreateCstr("ZNA_ADMIN___REXEC_SERVER_CHANNEL", -1);
    if (anchor) trAnchorComplete(anchor, chan->trs);
    trStreamSetConfiguration(chan->trs, pb::adopt(znaAdminRexecOptionsStore(opt, PB_FALSE)).get());

    auto parameters = pb::adopt(znaAdminRexecOptionsParameters(opt));
    chan->peer = znaAdmin___RexecFunctionBackendTryCreatePeer(command.get(), parameters.get());
    if (!chan->peer) {
        trStreamSetNotable(chan->trs);
        trStreamTextFormatCstr(chan->trs, "znaAdmin___RexecFunctionBackendTryCreatePeer( %s ) failed", -1,
                               command.get());
        return nullptr;
    }

    chan->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, znaAdmin___RexecServerChannelProcessFunc,
                                       znaAdmin___RexecServerChannelObj(chan.get()),
                                       "znaAdmin___RexecServerChannelProcessFunc");
    chan->endSignalable = pbSignalableCreateWithProcess(chan->process);
    chan->outputAlertable = pbAlertableCreateWithProcess(chan->process);
    chan->timer = pbTimerCreateWithProcess(chan->process);
    // Once each: the first output is the only one that wakes the process, which changes no
    // answer, since output never answers a waiting read early.
    znaAdminRexecFunctionPeerEndAddSignalable(chan->peer, chan->endSignalable);
    znaAdminRexecFunctionPeerOutputAddAlertable(chan->peer, chan->outputAlertable);
    return chan.release();
}

void znaAdmin___RexecServerChannelHalt(znaAdmin___RexecServerChannel *chan)
{
    PB_ASSERT(chan);
    {
        pb::MonitorGuard guard(chan->monitor);
        PB_ASSERT(!chan->intHalt);
        trStreamTextCstr(chan->trs, "[znaAdmin___RexecServerChannelHalt()]", -1);
        chan->intHalt = PB_TRUE;
    }
    pbProcessSchedule(chan->process);
}

PB_BOOL znaAdmin___RexecServerChannelRead(znaAdmin___RexecServerChannel *chan, ipcServerRequest *req)
{
    PB_ASSERT(chan);
    PB_ASSERT(req);
    {
        pb::MonitorGuard guard(chan->monitor);
        const PB_INT held = pbVectorLength(chan->readQueue) + (chan->intCurrent ? 1 : 0);
        if (held >= ZNA_ADMIN___REXEC_SERVER_CHANNEL_MAX_READS) return PB_FALSE;
        pbVectorAppendObj(&chan->readQueue, ipcServerRequestObj(req));
    }
    pbProcessSchedule(chan->process);
    return PB_TRUE;
}

void znaAdmin___RexecServerChannelWrite(znaAdmin___RexecServerChannel *chan, ipcServerRequest *req,
                                        pbBuffer *buffer)
{
    PB_ASSERT(chan);
    PB_ASSERT(req);
    PB_ASSERT(buffer);
    pb::Ref<znaAdminRexecFunctionPeer> peer;
    {
        pb::MonitorGuard guard(chan->monitor);
        peer = pb::retain(chan->peer);
    }
    // Without the channel's monitor: an upload's write may take a while.
    const PB_BOOL ok = peer ? znaAdminRexecFunctionPeerWrite(peer.get(), buffer) : PB_FALSE;
    ipcServerRequestRespond(req, ok, nullptr);
}

void znaAdmin___RexecServerChannelTraceCompleteAnchor(znaAdmin___RexecServerChannel *chan, trAnchor *anchor)
{
    PB_ASSERT(chan);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, chan->trs);
}

znaAdminRexecOptions *znaAdmin___RexecServerChannelOptions(znaAdmin___RexecServerChannel *chan)
{
    PB_ASSERT(chan);
    return pb::retain(chan->options).release();
}

}  // extern "C"
