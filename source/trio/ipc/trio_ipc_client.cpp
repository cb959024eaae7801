/* The trace IPC client and its implementation: a process in the low-priority system domain that
   alone makes the start, read and stop requests; the public operations take the monitor briefly.
   The implementation lives on, held by its process, until its stop has ended. */
#include "trio/ipc/trio_ipc_client.h"

#include <deque>
#include <utility>

#include "ipc/client/ipc_client_request.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_monitor.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

namespace {

/* No read goes out while more than this many chunks wait; one read at a time keeps the queue at
   ten at most. */
constexpr size_t kClientQueueLimit = 9;
constexpr PB_INT kClientLinkFlags = 9;
/* After an empty answer the next read waits this long: a channel without a hold time answers
   every read at once, and the client would ask again and again for nothing. */
constexpr PB_INT kClientEmptyReadPause = 100;

}  // namespace

// The process, the signals, the channel, the session and the options are set once in
// trioIpcClientCreate and then read without the monitor. The queue, the two flags and the three
// requests change later and are touched under the monitor.
struct trio___IpcClientImp {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbSignalable *signalable;
    pbMonitor *monitor;
    pbTimer *pauseTimer;
    // A fresh identifier for each client; start, read and stop all carry it, so they name the same
    // channel.
    pbString *channel;
    ipcClientSession *session;
    trioIpcOptions *options;
    pbSignal *endSignal;
    pbSignal *errorSignal;
    pbAlert *receiveAlert;
    // Holds one reference for each chunk; trioIpcClientReceive hands that reference to its caller.
    std::deque<pbBuffer *> *queue;
    bool terminate;
    // Remembers a failed read until the stop has ended; only then is errorSignal asserted.
    bool error;
    ipcClientRequest *start;
    ipcClientRequest *stop;
    // Null while no read is out, which is how a run knows that it may send the next one.
    ipcClientRequest *read;
};

// The client refers to the implementation but not the other way round, so the client can be freed
// while the process still waits for its stop.
struct trioIpcClient {
    pbObj obj;
    trio___IpcClientImp *imp;
};

namespace {

void impFree(pbObj *obj)
{
    auto *imp = (trio___IpcClientImp *)obj;
    if (imp->queue) {
        // Chunks that nobody received are still owned by the queue and are released here.
        for (pbBuffer *b : *imp->queue) pbBufferRelease(b);
        delete imp->queue;
    }
    pb::replace(&imp->read, nullptr);
    pb::replace(&imp->stop, nullptr);
    pb::replace(&imp->start, nullptr);
    pb::replace(&imp->receiveAlert, nullptr);
    pb::replace(&imp->errorSignal, nullptr);
    pb::replace(&imp->endSignal, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->session, nullptr);
    pb::replace(&imp->channel, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->pauseTimer, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->trs, nullptr);
}

void trio___IpcClientImpTerminate(trio___IpcClientImp *imp);

void clientFree(pbObj *obj)
{
    auto *client = (trioIpcClient *)obj;
    if (!client->imp) return;
    // Freeing a client without an explicit terminate still sends the stop; only the client's own
    // reference goes with the next line.
    trio___IpcClientImpTerminate(client->imp);
    pb::replace(&client->imp, nullptr);
}

}  // namespace

PB_SORT_DEFINE(trio, TRIO___IPC_CLIENT_IMP, .free = impFree);
PB_OBJ_CREATE_DEFINE(impCreateObj, trio___IpcClientImp, trio___sort_TRIO___IPC_CLIENT_IMP);
PB_TYPE_DEFINE(trio, TRIO_IPC_CLIENT, trioIpcClient, trioIpcClient, clientFree, nullptr, nullptr);

namespace {

trio___IpcClientImp *impOf(pbObj *obj)
{
    // The process passes its argument as a plain pbObj, so the sort is checked before the cast.
    PB_ASSERT(obj && pbObjSort(obj) == &trio___sort_TRIO___IPC_CLIENT_IMP);
    return (trio___IpcClientImp *)obj;
}

trio___IpcClientImp *impOf(trioIpcClient *client)
{
    PB_ASSERT(client);
    return client->imp;
}

/* Under the monitor. The payload is the channel's identifier, the start's the options after it. */
ipcClientRequest *clientRequest(trio___IpcClientImp *imp, const char *function, bool withOptions)
{
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(encoder.get(), imp->channel);
    if (withOptions) pbEncoderEncodeStore(encoder.get(), pb::adopt(trioIpcOptionsStore(imp->options, PB_FALSE)).get());
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, kClientLinkFlags));
    ipcClientRequest *req = ipcClientRequestCreateCstr(imp->session, function, -1,
                                                       pb::adopt(pbEncoderBuffer(encoder.get())).get(), anchor.get());
    // The end of the request signals the process, and the run that follows looks at the answer.
    ipcClientRequestEndAddSignalable(req, imp->signalable);
    return req;
}

void requestFailed(trio___IpcClientImp *imp)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, "[trio___IpcClientImpProcessFunc()] ipcClientRequestError(): true", -1);
}

// Each run works out from the three requests how far the client has come, does what is possible
// and returns where it has to wait. The first run sends the start and returns; the end of the
// start causes a run that sends the first read; the end of that read causes one that queues the
// chunk and, if there is room, sends the next.
void impProcessFunc(pbObj *argument)
{
    trio___IpcClientImp *imp = impOf(argument);
    // Requests dropped after the monitor: the last reference may be freed there.
    pb::Ref<ipcClientRequest> dropped;
    // Declared after dropped and therefore destroyed before it, which releases the monitor first.
    // Keep this order.
    pb::MonitorGuard guard(imp->monitor);
    if (pbProcessHalted(imp->process)) return;
    if (!imp->start) imp->start = clientRequest(imp, "trioIpcServerStart", true);
    // A terminate that comes this early waits too: the stop goes out only once the start has
    // ended.
    if (!ipcClientRequestEnd(imp->start)) return;
    if (ipcClientRequestError(imp->start)) {
        requestFailed(imp);
        // After a failed start no stop is sent and the client ends here; a caller blocked in
        // trioIpcClientBlockReceive wakes through this signal.
        pbSignalAssert(imp->endSignal);
        pbSignalAssert(imp->errorSignal);
        pbProcessHalt(imp->process);
        return;
    }
    // Sent even while a read is out. The client still ends only after both, since the next block
    // returns until the read has ended.
    if (imp->terminate && !imp->stop) imp->stop = clientRequest(imp, "trioIpcServerStop", false);
    if (imp->read) {
        if (!ipcClientRequestEnd(imp->read)) return;
        if (ipcClientRequestError(imp->read)) {
            requestFailed(imp);
            imp->error = true;
            // A terminate may already have sent the stop, and a second one must not follow.
            if (!imp->stop) imp->stop = clientRequest(imp, "trioIpcServerStop", false);
        } else {
            pbBuffer *chunk = ipcClientRequestResponsePayload(imp->read);
            if (pbBufferLength(chunk) == 0) pbTimerSchedule(imp->pauseTimer, kClientEmptyReadPause);
            // The queue takes over the reference to the chunk. Empty answers are queued as well,
            // so a receiver can get a buffer of length 0; only null means that nothing was
            // waiting.
            imp->queue->push_back(chunk);
            pbAlertSet(imp->receiveAlert);
        }
        ipcClientRequestEndDelSignalable(imp->read, imp->signalable);
        // Clearing read lets this same run send the next one further down.
        dropped = pb::adopt(std::exchange(imp->read, nullptr));
    }
    // Once a stop exists, each path through this block returns, so no further read goes out.
    if (imp->stop) {
        if (ipcClientRequestEnd(imp->stop)) {
            trStreamTextCstr(imp->trs, "[trio___IpcClientImpProcessFunc()] ipcClientRequestEnd(): true", -1);
            // A pause still running would only wake a process that has nothing left to do.
            pbTimerUnschedule(imp->pauseTimer);
            pbSignalAssert(imp->endSignal);
            if (imp->error) pbSignalAssert(imp->errorSignal);
            pbProcessHalt(imp->process);
        }
        return;
    }
    // With nine chunks waiting a read still goes out and its answer makes ten; with ten none does.
    // The timer is asked as well because a receive during the pause also schedules a run, which
    // must not cut the pause short.
    if (imp->queue->size() > kClientQueueLimit || pbTimerScheduled(imp->pauseTimer)) return;
    imp->read = clientRequest(imp, "trioIpcServerRead", false);
}

void trio___IpcClientImpTerminate(trio___IpcClientImp *imp)
{
    {
        pb::MonitorGuard guard(imp->monitor);
        // A repeated call returns here and schedules nothing.
        if (imp->terminate) return;
        imp->terminate = true;
        trStreamTextCstr(imp->trs, "[trio___IpcClientImpTerminate()]", -1);
    }
    pbProcessSchedule(imp->process);
}

}  // namespace

extern "C" {

trioIpcClient *trioIpcClientCreate(ipcClientSession *session, trioIpcOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(session);
    PB_ASSERT(options);
    auto imp = pb::adopt(impCreateObj());
    // The process is given the object before its other fields are filled, so it must not be
    // scheduled until the end of this function.
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, impProcessFunc, &imp->obj,
                                      "trio___IpcClientImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->pauseTimer = pbTimerCreateWithProcess(imp->process);
    imp->endSignal = pbSignalCreate();
    imp->errorSignal = pbSignalCreate();
    imp->receiveAlert = pbAlertCreate();
    imp->queue = new std::deque<pbBuffer *>;
    imp->channel = pbIdentifierString(pb::adopt(pbIdentifierCreate()).get());
    imp->session = pb::retain(session).release();
    imp->options = pb::retain(options).release();
    imp->trs = trStreamCreateCstr("TRIO_IPC_CLIENT", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    ipcClientSessionTraceCompleteAnchor(session, pb::adopt(trAnchorCreate(imp->trs, kClientLinkFlags)).get());
    trStreamSetConfiguration(imp->trs, pb::adopt(trioIpcOptionsStore(options, PB_FALSE)).get());
    auto client = pb::adopt(trioIpcClientCreateObj());
    // The client takes a reference of its own, as the local one is released on return.
    client->imp = pb::retain(imp.get()).release();
    pbProcessSchedule(imp->process);
    return client.release();
}

void trioIpcClientTraceCompleteAnchor(trioIpcClient *client, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, impOf(client)->trs);
}

// The caller owns the returned reference and has to release it.
ipcClientSession *trioIpcClientSession(trioIpcClient *client) { return pb::retain(impOf(client)->session).release(); }

trioIpcOptions *trioIpcClientOptions(trioIpcClient *client) { return pb::retain(impOf(client)->options).release(); }

PB_BOOL trioIpcClientEnd(trioIpcClient *client) { return pbSignalAsserted(impOf(client)->endSignal); }

void trioIpcClientEndAddSignalable(trioIpcClient *client, pbSignalable *signalable)
{
    pbSignalAddSignalable(impOf(client)->endSignal, signalable);
}

void trioIpcClientEndDelSignalable(trioIpcClient *client, pbSignalable *signalable)
{
    pbSignalDelSignalable(impOf(client)->endSignal, signalable);
}

// Asserted after a failed start, or after a failed read once the stop that follows it has ended.
PB_BOOL trioIpcClientError(trioIpcClient *client) { return pbSignalAsserted(impOf(client)->errorSignal); }

void trioIpcClientErrorAddSignalable(trioIpcClient *client, pbSignalable *signalable)
{
    pbSignalAddSignalable(impOf(client)->errorSignal, signalable);
}

void trioIpcClientErrorDelSignalable(trioIpcClient *client, pbSignalable *signalable)
{
    pbSignalDelSignalable(impOf(client)->errorSignal, signalable);
}

// Never waits: null when the queue is empty, else the oldest chunk, whose reference passes to the
// caller.
pbBuffer *trioIpcClientReceive(trioIpcClient *client)
{
    trio___IpcClientImp *imp = impOf(client);
    pbBuffer *chunk = nullptr;
    bool room = false;
    {
        pb::MonitorGuard guard(imp->monitor);
        if (imp->queue->empty()) return nullptr;
        chunk = imp->queue->front();
        imp->queue->pop_front();
        // Done under the monitor, so that the process cannot queue a chunk between the check and
        // the unset and have its alert cleared.
        if (imp->queue->empty()) pbAlertUnset(imp->receiveAlert);
        // Going from ten chunks to nine makes this true, and the scheduled run can then send the
        // read that the full queue held back.
        room = imp->queue->size() <= kClientQueueLimit;
    }
    if (room) pbProcessSchedule(imp->process);
    return chunk;
}

void trioIpcClientReceiveAddAlertable(trioIpcClient *client, pbAlertable *alertable)
{
    pbAlertAddAlertable(impOf(client)->receiveAlert, alertable);
}

void trioIpcClientReceiveDelAlertable(trioIpcClient *client, pbAlertable *alertable)
{
    pbAlertDelAlertable(impOf(client)->receiveAlert, alertable);
}

// Null means that the client has ended or the abort signal was asserted while no chunk was found;
// the caller owns a returned chunk.
pbBuffer *trioIpcClientBlockReceive(trioIpcClient *client, pbSignal *optionalAbortSignal)
{
    trio___IpcClientImp *imp = impOf(client);
    if (pbBuffer *chunk = trioIpcClientReceive(client)) return chunk;
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto alertable = pb::adopt(pbAlertableCreateWithBarrier(barrier.get()));
    auto signalable = pb::adopt(pbSignalableCreateWithBarrier(barrier.get()));
    // The alert and both signals open the same barrier, so one pass waits for all of them.
    pbAlertAddAlertable(imp->receiveAlert, alertable.get());
    pbSignalAddSignalable(imp->endSignal, signalable.get());
    if (optionalAbortSignal) pbSignalAddSignalable(optionalAbortSignal, signalable.get());
    pbBuffer *chunk = nullptr;
    // Closed before each look: what happens after the look opens it again, so the pass loses no
    // wake-up.
    for (;;) {
        pbBarrierBlock(barrier.get());
        chunk = trioIpcClientReceive(client);
        // A chunk that was found is returned even if the client has ended or the abort signal is
        // asserted.
        if (chunk || pbSignalAsserted(imp->endSignal) ||
            (optionalAbortSignal && pbSignalAsserted(optionalAbortSignal)))
            break;
        pbBarrierPass(barrier.get());
    }
    // The signals and the alert outlive this call, so the local registrations are taken back
    // before the barrier goes.
    pbAlertDelAlertable(imp->receiveAlert, alertable.get());
    pbSignalDelSignalable(imp->endSignal, signalable.get());
    if (optionalAbortSignal) pbSignalDelSignalable(optionalAbortSignal, signalable.get());
    return chunk;
}

// Returns without waiting for the stop; the end signal tells when it is done.
void trioIpcClientTerminate(trioIpcClient *client) { trio___IpcClientImpTerminate(impOf(client)); }

}  // extern "C"
