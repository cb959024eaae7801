/* The remote execution client's implementation: a process of the low-priority system domain that
   alone makes the start, read and stop requests, keeping at most one read in flight; the public
   operations take the monitor briefly. The process holds the object until it halts. */
#include "zna_admin/rexec/zna_admin_rexec_client_private.h"

#include <deque>
#include <utility>

#include "cry/uuid/cry_uuid.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/client/ipc_client_request_internal.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"
#include "zna_admin/rexec/zna_admin_rexec_read_result_private.h"

namespace {

// Runs one remote execution as a state machine: each pass of the process function looks at the
// requests under the monitor and takes the next step. Passes are caused by a request's end, the
// quiet timer, or a schedule from creation, Receive or Terminate. Output travels from a read's
// answer through takeAnswer into the line queue, and from there to Receive or BlockReceive on the
// caller's thread. Write sends its own request from the caller's thread and may send the start
// itself if it gets there first. An exit value asserts the end but leaves the process alive; only
// a failed start or an ended stop halts it.
constexpr PB_INT kRexecLinkFlags = 9;

}  // namespace

/* The lines received and not taken yet, by answer: an answer of lines alone stays its payload and
   makes each line a string only when it is taken (a long output never lives as strings all at
   once); any other answer's lines are its list. */
struct znaAdmin___RexecClientLines {
    // One of payload and list is set, and that choice tells take how to fetch a line. An entry is
    // queued only with a count of at least one, because take removes it when next reaches count.
    struct Answer {
        pb::Ref<pbDecoder> payload;
        pb::Ref<pbVector> list;
        PB_INT next, count;
    };
    std::deque<Answer> answers;
    // The untaken lines over all answers: with answers of 4 and 3 lines and one line taken, it is
    // 6. The receive alert and the read limit both follow this number.
    PB_INT count = 0;

    // Needs the monitor and a count above zero, since the front of an empty queue must not be
    // touched.
    pbString *take()
    {
        Answer &front = answers.front();
        // Decoding an entry moves the decoder on to the next one, so a payload's lines can only be
        // taken in order; next serves as an index for a list alone and merely counts here.
        pbString *line = front.payload ? pbStoreLegacyBinaryDecodeTextArrayEntry(front.payload.get())
                                       : pbStringFrom(pbVectorObjAt(front.list.get(), front.next));
        // The pop destroys what front refers to, so the line is fetched first. With a count of 2,
        // the first take leaves next at 1 and the second removes the answer.
        if (++front.next == front.count) answers.pop_front();
        count--;
        return line;
    }
};

// The objects made at creation are not replaced until the free, so they are read without the
// monitor. The queue, the exit value, the flags and the three requests change while the client
// runs and need it.
struct znaAdmin___RexecClientImp {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbSignalable *signalable;
    pbMonitor *monitor;
    // While it is scheduled no read goes out; its expiry runs the process again.
    pbTimer *quietTimer;
    pbString *channel;
    ipcClientSession *session;
    znaAdminRexecOptions *options;
    pbSignal *endSignal;
    pbSignal *errorSignal;
    pbAlert *receiveAlert;
    znaAdmin___RexecClientLines *lines;
    bool hasExitValue;
    PB_INT exitValue;
    // Both this flag and intError lead to a stop, but only intError makes the end an error.
    bool terminate;
    bool intError;
    // Start and stop requests stay set until the free, so a non-null pointer also means "already
    // sent". The read request is cleared after each answer to make way for the next.
    ipcClientRequest *intStartRequest;
    ipcClientRequest *intStopRequest;
    ipcClientRequest *intReadRequest;
};

namespace {

void rexecClientImpFree(pbObj *obj)
{
    auto *imp = znaAdmin___RexecClientImpFrom(obj);
    // The queue is a plain C++ object without a reference count, hence delete; its answers release
    // their own decoders and lists.
    delete imp->lines;
    pb::replace(&imp->intReadRequest, nullptr);
    pb::replace(&imp->intStopRequest, nullptr);
    pb::replace(&imp->intStartRequest, nullptr);
    pb::replace(&imp->receiveAlert, nullptr);
    pb::replace(&imp->errorSignal, nullptr);
    pb::replace(&imp->endSignal, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->session, nullptr);
    pb::replace(&imp->channel, nullptr);
    pb::replace(&imp->quietTimer, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->trs, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___REXEC_CLIENT_IMP, znaAdmin___RexecClientImp, znaAdmin___RexecClientImp,
               rexecClientImpFree, nullptr, nullptr);

namespace {

znaAdmin___RexecClientImp *checked(znaAdmin___RexecClientImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

/* Under the monitor: the request with the channel's name first, its end waking the process. */
ipcClientRequest *rexecRequest(znaAdmin___RexecClientImp *imp, const char *function, pbStore *optionalStore)
{
    // The channel name ties the requests of one execution together on the daemon. Only the start
    // adds a store after it.
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(encoder.get(), imp->channel);
    if (optionalStore) pbEncoderEncodeStore(encoder.get(), optionalStore);
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, kRexecLinkFlags));
    ipcClientRequest *request = ipcClientRequestCreateCstr(
        imp->session, function, -1, pb::adopt(pbEncoderBuffer(encoder.get())).get(), anchor.get());
    // Without this registration nothing would run the process when the answer comes.
    ipcClientRequestEndAddSignalable(request, imp->signalable);
    return request;
}

// Only traces the failure. The caller decides what follows: a failed start ends the client at
// once, a failed read goes through a stop first.
void requestFailed(znaAdmin___RexecClientImp *imp)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, "[znaAdmin___RexecClientImpProcessFunc()] ipcClientRequestError(): true", -1);
}

void sendStop(znaAdmin___RexecClientImp *imp)
{
    // Needs the monitor. The process function comes here on every pass while terminate or intError
    // is set, so the check keeps it to one request.
    if (!imp->intStopRequest) imp->intStopRequest = rexecRequest(imp, "znaAdminRexecServerStop", nullptr);
}

/* Under the monitor: the start request, sent once. */
void sendStart(znaAdmin___RexecClientImp *imp)
{
    // Both the process function and Write call this; whichever takes the monitor first sends the
    // start.
    if (imp->intStartRequest) return;
    imp->intStartRequest = rexecRequest(imp, "znaAdminRexecServerStart",
                                        pb::adopt(znaAdminRexecOptionsStore(imp->options, PB_FALSE)).get());
}

/* Under the monitor: takes what a successful read brought; false when it brought nothing. */
bool takeAnswer(znaAdmin___RexecClientImp *imp, ipcClientRequest *read)
{
    auto payload = pb::adopt(ipcClientRequestResponsePayload(read));
    PB_INT count = 0;
    // The form with lines alone is tried first because it needs no string per line; only when that
    // decoder declines is the full result decoded.
    if (auto lines = pb::adopt(znaAdmin___RexecReadResultTryDecodeOutputLines(payload.get(), &count))) {
        if (count > 0) imp->lines->answers.push_back({std::move(lines), {}, 0, count});
        imp->lines->count += count;
        // Set under the same monitor as the count, so it cannot cross with the unset in Receive.
        if (count > 0) pbAlertSet(imp->receiveAlert);
        return count > 0;
    }
    auto result = pb::adopt(znaAdminRexecReadResultTryDecode(payload.get()));
    // A payload that neither decoder takes counts as having brought nothing, so the next read
    // follows after the quiet pause.
    if (!result) return false;
    auto output = pb::adopt(znaAdminRexecReadResultOutput(result.get()));
    // Counted before the list is moved into the queue, as output is empty afterwards.
    count = output ? pbVectorLength(output.get()) : 0;
    if (count > 0) imp->lines->answers.push_back({{}, std::move(output), 0, count});
    imp->lines->count += count;
    if (count > 0) pbAlertSet(imp->receiveAlert);
    const bool exit = znaAdminRexecReadResultHasExitValue(result.get());
    if (exit) {
        imp->hasExitValue = true;
        imp->exitValue = znaAdminRexecReadResultExitValue(result.get());
        // Asserted after the lines and the value are stored, so whoever sees the end finds them in
        // place. The process is not halted here, as the channel still has to be stopped.
        pbSignalAssert(imp->endSignal);
    }
    // An exit value without lines is still news, so it does not start the quiet pause.
    return count > 0 || exit;
}

}  // namespace

extern "C" {

void znaAdmin___RexecClientImpProcessFunc(pbObj *argument)
{
    // Halting may drop the process's own hold on the object. This reference is declared before the
    // guard, so it outlives the guard and the monitor is left before the object can go.
    auto imp = pb::retain(znaAdmin___RexecClientImpFrom(argument));
    // Dropped after the monitor: a request's last reference may go there.
    pb::Ref<ipcClientRequest> dropped;
    pb::MonitorGuard guard(imp->monitor);
    // A wake that arrives after the halt, for example from Receive, ends here.
    if (pbProcessHalted(imp->process)) return;
    sendStart(imp.get());
    // Nothing else is sent from here until the start is answered. A terminate during this time is
    // only remembered, and its stop goes out on the pass the answer causes.
    if (!ipcClientRequestEnd(imp->intStartRequest)) return;
    if (ipcClientRequestError(imp->intStartRequest)) {
        requestFailed(imp.get());
        // A failed start leaves no channel to stop, so the client ends directly. End and Error
        // take the monitor, so through them a caller does not see the end without the error.
        pbSignalAssert(imp->endSignal);
        pbSignalAssert(imp->errorSignal);
        pbProcessHalt(imp->process);
        return;
    }
    // A read in flight is not cancelled: the stop goes out beside it.
    if (imp->terminate || imp->intError) sendStop(imp.get());
    if (imp->intReadRequest) {
        // Also holds back the handling of an ended stop, so lines from the last read are queued
        // before the process halts.
        if (!ipcClientRequestEnd(imp->intReadRequest)) return;
        if (ipcClientRequestError(imp->intReadRequest)) {
            requestFailed(imp.get());
            // Only remembered here; the error signal waits until the stop has ended, so that it
            // comes with the final end.
            imp->intError = true;
            sendStop(imp.get());
        } else if (!takeAnswer(imp.get(), imp->intReadRequest)) {
            pbTimerSchedule(imp->quietTimer, ZNA_ADMIN___REXEC_CLIENT_QUIET_PAUSE_MS);
        }
        // Unlike start and stop, reads come one after another, so each gives up its registration
        // when it is done.
        ipcClientRequestEndDelSignalable(imp->intReadRequest, imp->signalable);
        dropped = pb::adopt(std::exchange(imp->intReadRequest, nullptr));
    }
    if (imp->intStopRequest) {
        // Its end alone counts: the client finishes whether or not the stop was answered with an
        // error.
        if (ipcClientRequestEnd(imp->intStopRequest)) {
            trStreamTextCstr(imp->trs, "[znaAdmin___RexecClientImpProcessFunc()] ipcClientRequestEnd(): true", -1);
            pbTimerUnschedule(imp->quietTimer);
            // After an exit value the signal is already asserted, and this only repeats it.
            pbSignalAssert(imp->endSignal);
            if (imp->intError) pbSignalAssert(imp->errorSignal);
            pbProcessHalt(imp->process);
        }
        // Once a stop is out no further read is sent.
        return;
    }
    // An exit value is final: the function has ended, and asking again would only repeat it.
    if (imp->hasExitValue || imp->lines->count > ZNA_ADMIN___REXEC_CLIENT_QUEUE_LIMIT ||
        pbTimerScheduled(imp->quietTimer))
        return;
    imp->intReadRequest = rexecRequest(imp.get(), "znaAdminRexecServerRead", nullptr);
}

znaAdmin___RexecClientImp *znaAdmin___RexecClientImpCreate(ipcClientSession *session, znaAdminRexecOptions *options,
                                                           trAnchor *optionalAnchor)
{
    PB_ASSERT(session);
    PB_ASSERT(options);
    auto imp = pb::adopt(znaAdmin___RexecClientImpCreateObj());
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, znaAdmin___RexecClientImpProcessFunc, &imp->obj,
                                      "znaAdmin___RexecClientImpProcessFunc");
    // The signalable and the timer are bound to the process, so it has to exist before them.
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->quietTimer = pbTimerCreateWithProcess(imp->process);
    imp->endSignal = pbSignalCreate();
    imp->errorSignal = pbSignalCreate();
    imp->receiveAlert = pbAlertCreate();
    imp->lines = new znaAdmin___RexecClientLines;
    imp->exitValue = -1;
    // A fresh UUID for each client keeps executions that share a session apart on the daemon.
    imp->channel = cryUuidToString(pb::adopt(cryUuidCreate()).get());
    imp->session = pb::retain(session).release();
    imp->options = pb::retain(options).release();
    imp->trs = trStreamCreateCstr("ZNA_ADMIN_REXEC_CLIENT", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    ipcClientSessionTraceCompleteAnchor(session, pb::adopt(trAnchorCreate(imp->trs, kRexecLinkFlags)).get());
    trStreamSetConfiguration(imp->trs, pb::adopt(znaAdminRexecOptionsStore(options, PB_FALSE)).get());
    // Comes last because the process may run on another thread at once and uses the fields set
    // above.
    pbProcessSchedule(imp->process);
    return imp.release();
}

void znaAdmin___RexecClientImpTraceCompleteAnchor(znaAdmin___RexecClientImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, checked(imp)->trs);
}

ipcClientSession *znaAdmin___RexecClientImpSession(znaAdmin___RexecClientImp *imp)
{
    return pb::retain(checked(imp)->session).release();
}

znaAdminRexecOptions *znaAdmin___RexecClientImpOptions(znaAdmin___RexecClientImp *imp)
{
    return pb::retain(checked(imp)->options).release();
}

pbString *znaAdmin___RexecClientImpChannel(znaAdmin___RexecClientImp *imp)
{
    return pb::retain(checked(imp)->channel).release();
}

PB_BOOL znaAdmin___RexecClientImpEnd(znaAdmin___RexecClientImp *imp)
{
    // Waits out a running pass, so an end seen here comes with the exit value and lines of the
    // same answer.
    pb::MonitorGuard guard(checked(imp)->monitor);
    return pbSignalAsserted(imp->endSignal);
}

void znaAdmin___RexecClientImpEndAddSignalable(znaAdmin___RexecClientImp *imp, pbSignalable *signalable)
{
    pbSignalAddSignalable(checked(imp)->endSignal, signalable);
}

void znaAdmin___RexecClientImpEndDelSignalable(znaAdmin___RexecClientImp *imp, pbSignalable *signalable)
{
    pbSignalDelSignalable(checked(imp)->endSignal, signalable);
}

PB_BOOL znaAdmin___RexecClientImpError(znaAdmin___RexecClientImp *imp)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    return pbSignalAsserted(imp->errorSignal);
}

void znaAdmin___RexecClientImpErrorAddSignalable(znaAdmin___RexecClientImp *imp, pbSignalable *signalable)
{
    pbSignalAddSignalable(checked(imp)->errorSignal, signalable);
}

void znaAdmin___RexecClientImpErrorDelSignalable(znaAdmin___RexecClientImp *imp, pbSignalable *signalable)
{
    pbSignalDelSignalable(checked(imp)->errorSignal, signalable);
}

PB_BOOL znaAdmin___RexecClientImpHasExitValue(znaAdmin___RexecClientImp *imp)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    return PB_BOOL_FROM(imp->hasExitValue);
}

PB_INT znaAdmin___RexecClientImpExitValue(znaAdmin___RexecClientImp *imp)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    return imp->exitValue;
}

pbString *znaAdmin___RexecClientImpReceive(znaAdmin___RexecClientImp *imp)
{
    pbString *line = nullptr;
    bool room = false;
    {
        pb::MonitorGuard guard(checked(imp)->monitor);
        if (!imp->lines->count) return nullptr;
        line = imp->lines->take();
        // Unset only when the last line is taken, so waiters stay alerted while others remain.
        if (!imp->lines->count) pbAlertUnset(imp->receiveAlert);
        room = imp->lines->count <= ZNA_ADMIN___REXEC_CLIENT_QUEUE_LIMIT;
    }
    // Scheduled outside the monitor, since the process takes it first thing. Going from 10 lines
    // to 9 allows a read again; going from 12 to 11 does not, so the process is left alone.
    if (room) pbProcessSchedule(imp->process);
    return line;
}

void znaAdmin___RexecClientImpReceiveAddAlertable(znaAdmin___RexecClientImp *imp, pbAlertable *alertable)
{
    pbAlertAddAlertable(checked(imp)->receiveAlert, alertable);
}

void znaAdmin___RexecClientImpReceiveDelAlertable(znaAdmin___RexecClientImp *imp, pbAlertable *alertable)
{
    pbAlertDelAlertable(checked(imp)->receiveAlert, alertable);
}

pbString *znaAdmin___RexecClientImpBlockReceive(znaAdmin___RexecClientImp *imp, pbSignal *optionalAbortSignal)
{
    // Besides saving the setup when a line waits, this lets lines queued before the end be drained
    // by later calls, and it checks imp for the direct uses below.
    if (pbString *line = znaAdmin___RexecClientImpReceive(imp)) return line;
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto alertable = pb::adopt(pbAlertableCreateWithBarrier(barrier.get()));
    auto signalable = pb::adopt(pbSignalableCreateWithBarrier(barrier.get()));
    pbSignalAddSignalable(imp->endSignal, signalable.get());
    if (optionalAbortSignal) pbSignalAddSignalable(optionalAbortSignal, signalable.get());
    pbString *line = nullptr;
    for (;;) {
        // A fired registration is dropped: renewed on every pass, and one already set fires at once.
        pbAlertAddAlertable(imp->receiveAlert, alertable.get());
        pbBarrierPass(barrier.get());
        // Closed again before the queue and signals are looked at, so an event that comes after
        // the look reopens the barrier and is not lost.
        pbBarrierBlock(barrier.get());
        line = znaAdmin___RexecClientImpReceive(imp);
        // A line wins over the end and over an abort: null is returned only when the take found
        // nothing.
        if (line || pbSignalAsserted(imp->endSignal) || (optionalAbortSignal && pbSignalAsserted(optionalAbortSignal)))
            break;
    }
    pbAlertDelAlertable(imp->receiveAlert, alertable.get());
    pbSignalDelSignalable(imp->endSignal, signalable.get());
    if (optionalAbortSignal) pbSignalDelSignalable(optionalAbortSignal, signalable.get());
    return line;
}

PB_BOOL znaAdmin___RexecClientImpWrite(znaAdmin___RexecClientImp *imp, pbBuffer *buffer)
{
    PB_ASSERT(imp);
    PB_ASSERT(buffer && pbBufferLength( buffer ) > 0);
    {
        // The start goes out first: a write the daemon saw before it would find no channel.
        pb::MonitorGuard guard(imp->monitor);
        // A halted process would not handle a start's answer, so none is sent then.
        if (!pbProcessHalted(imp->process)) sendStart(imp);
    }
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(encoder.get(), imp->channel);
    pbEncoderEncodeBuffer(encoder.get(), buffer);
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, kRexecLinkFlags));
    // This request is not registered with the process: the calling thread waits for it alone,
    // outside the monitor, so reads go on meanwhile.
    auto request = pb::adopt(ipcClientRequestCreateCstr(imp->session, "znaAdminRexecServerWrite", -1,
                                                        pb::adopt(pbEncoderBuffer(encoder.get())).get(), anchor.get()));
    // The end stands in for an abort: a client that is over answers no more writes.
    ipc___ClientRequestEndWait(request.get(), imp->endSignal);
    // False needs an answered error. A wait cut short by the client's end gives true, so true
    // alone does not prove that the bytes arrived.
    return PB_BOOL_FROM(!(ipcClientRequestEnd(request.get()) && ipcClientRequestError(request.get())));
}

void znaAdmin___RexecClientImpTerminate(znaAdmin___RexecClientImp *imp)
{
    {
        pb::MonitorGuard guard(checked(imp)->monitor);
        // Only the first call traces and wakes the process.
        if (imp->terminate) return;
        imp->terminate = true;
        trStreamTextCstr(imp->trs, "[znaAdmin___RexecClientImpTerminate()]", -1);
    }
    // Returns without waiting for the stop; callers who need its outcome watch the end signal.
    pbProcessSchedule(imp->process);
}

}  // extern "C"
