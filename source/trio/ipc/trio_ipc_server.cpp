/* Trace over IPC, server side: per session a trace server in the session's keys, per channel a
   trace backend whose sink copies each record into fixed-size buffers under a short lock, and a
   process on "TRIO" that hands the buffers to read requests, holding a read back for the
   channel's request timeout while no buffer is full. The trace path never waits for a client.
   Lock order: server monitor, channel monitor, buffer monitor; the sink takes only the last.
   Answers go out with none of them held: the session's end halts the channels under the
   session's monitor, which an answer takes. */
#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>
#include <vector>

#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_request_internal.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_timer.h"
#include "pb/io/pb_byte_sink_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "trio/backend/trio_backend.h"
#include "trio/ipc/trio_ipc_options.h"
#include "trio/ipc/trio_ipc_server_private.h"
#include "trio/trio_private.h"

namespace {

constexpr PB_INT kBufferSize = 1048576;
constexpr PB_INT kBufferLimit = 100;
/* Each channel may hold its buffer limit in memory and every start is answered at once, so the
   session's bound on unanswered requests does not bound them. */
constexpr PB_INT kChannelsPerSession = 4;
constexpr PB_INT kChannelsPerProcess = 16;
/* Trace anchors from the creating stream to the completing one, kind 1. */
constexpr PB_INT kLinkFlags = 9;

std::atomic<PB_INT> dbgBufferSize{-1};
std::atomic<PB_INT> dbgBufferLimit{-1};
std::atomic<PB_INT> channelsAlive{0};
// Channels whose backend is registered, for the tests: a reserved slot is not yet a channel.
std::atomic<PB_INT> channelsStarted{0};
std::atomic<PB_INT> overflows{0};
std::atomic<PB_INT> bytesTaken{0};
std::atomic<PB_INT> readsTaken{0};

bool reserveChannel()
{
    PB_INT n = channelsAlive.load();
    while (n < kChannelsPerProcess)
        if (channelsAlive.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

}  // namespace

struct trio___IpcServerChannel {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbSignalable *signalable;
    pbMonitor *monitor;
    trioIpcOptions *intOptions;
    PB_INT intBufferSize;
    PB_INT intBufferLimit;
    PB_BOOL intHalt;
    trioBackend *intBackend;
    pbTimer *intTimer;
    std::vector<ipcServerRequest *> *intPending;
    ipcServerRequest *intCurrent;
    pbMonitor *bufMonitor;
    PB_INT bufInUse;
    pbBuffer *bufFill;
    PB_INT bufFillLevel;
    std::deque<pbBuffer *> *bufFull;
    std::vector<pbBuffer *> *bufFree;
    // Counted in channelsAlive, and in channelsStarted once the backend is registered.
    bool reserved;
    bool started;
};

/* The channels of a session's trace server, apart from the server so that the session's end can
   halt them without holding the server. */
struct trio___IpcServerChannels {
    pbObj obj;
    pbMonitor *monitor;
    pbDict *channels;
};

struct trio___IpcServer {
    pbObj obj;
    trStream *trs;
    trio___IpcServerChannels *chans;
    pbSignalable *ended;
};

namespace {

void releaseAll(std::vector<pbBuffer *> *buffers)
{
    for (pbBuffer *b : *buffers) pbBufferRelease(b);
}

void channelFree(pbObj *obj)
{
    auto *c = (trio___IpcServerChannel *)obj;
    if (c->intPending) {
        for (ipcServerRequest *r : *c->intPending) ipcServerRequestRelease(r);
        delete c->intPending;
    }
    if (c->bufFull) {
        for (pbBuffer *b : *c->bufFull) pbBufferRelease(b);
        delete c->bufFull;
    }
    if (c->bufFree) {
        releaseAll(c->bufFree);
        delete c->bufFree;
    }
    pb::replace(&c->intCurrent, nullptr);
    pb::replace(&c->intBackend, nullptr);
    pb::replace(&c->intTimer, nullptr);
    pb::replace(&c->intOptions, nullptr);
    pb::replace(&c->bufFill, nullptr);
    pb::replace(&c->bufMonitor, nullptr);
    pb::replace(&c->monitor, nullptr);
    pb::replace(&c->signalable, nullptr);
    pb::replace(&c->process, nullptr);
    pb::replace(&c->trs, nullptr);
    // The slot first: a test that sees the channel gone may start the next one at once.
    if (c->reserved) channelsAlive.fetch_sub(1);
    if (c->started) channelsStarted.fetch_sub(1);
}

void trio___IpcServerChannelHalt(trio___IpcServerChannel *c);

void channelsFree(pbObj *obj)
{
    auto *c = (trio___IpcServerChannels *)obj;
    pb::replace(&c->channels, nullptr);
    pb::replace(&c->monitor, nullptr);
}

/* Halts every channel, once: the session's end and the server's free both come here. */
void channelsHaltAll(trio___IpcServerChannels *c)
{
    pb::MonitorGuard guard(c->monitor);
    for (PB_INT i = 0; i < pbDictLength(c->channels); i++)
        trio___IpcServerChannelHalt((trio___IpcServerChannel *)pb::adopt(pbDictValueAt(c->channels, i)).get());
    pb::replace(&c->channels, pbDictCreate());
}

void serverFree(pbObj *obj)
{
    auto *s = (trio___IpcServer *)obj;
    pb::replace(&s->ended, nullptr);
    if (s->chans) channelsHaltAll(s->chans);
    pb::replace(&s->chans, nullptr);
    pb::replace(&s->trs, nullptr);
}

}  // namespace

PB_SORT_DEFINE(trio, TRIO___IPC_SERVER_CHANNEL, .free = channelFree);
PB_OBJ_CREATE_DEFINE(channelCreateObj, trio___IpcServerChannel, trio___sort_TRIO___IPC_SERVER_CHANNEL);
PB_SORT_DEFINE(trio, TRIO___IPC_SERVER_CHANNELS, .free = channelsFree);
PB_OBJ_CREATE_DEFINE(channelsCreateObj, trio___IpcServerChannels, trio___sort_TRIO___IPC_SERVER_CHANNELS);
PB_SORT_DEFINE(trio, TRIO___IPC_SERVER, .free = serverFree);
PB_OBJ_CREATE_DEFINE(serverCreateObj, trio___IpcServer, trio___sort_TRIO___IPC_SERVER);

namespace {

trio___IpcServerChannel *channelOf(pbObj *obj)
{
    PB_ASSERT(obj && pbObjSort(obj) == &trio___sort_TRIO___IPC_SERVER_CHANNEL);
    return (trio___IpcServerChannel *)obj;
}

/* Copies the record into the buffers; false, for good, once the buffer limit is reached with
   none free. The bytes copied before stay. */
PB_BOOL channelSinkWrite(pbObj *closure, const uint8_t *bytes, PB_INT byteCount)
{
    trio___IpcServerChannel *c = channelOf(closure);
    bool becameFull = false;
    bool ok = true;
    PB_INT taken = 0;
    {
        pb::MonitorGuard guard(c->bufMonitor);
        while (byteCount > 0) {
            if (!c->bufFill) {
                if (!c->bufFree->empty()) {
                    c->bufFill = c->bufFree->back();
                    c->bufFree->pop_back();
                } else if (c->bufInUse < c->intBufferLimit) {
                    c->bufFill = pbBufferCreate();
                    pbBufferAppendZero(&c->bufFill, c->intBufferSize);
                    c->bufInUse++;
                } else {
                    overflows.fetch_add(1);
                    ok = false;
                    break;
                }
            }
            const PB_INT n = std::min(byteCount, c->intBufferSize - c->bufFillLevel);
            pbBufferWriteBytes(&c->bufFill, c->bufFillLevel, bytes, n);
            c->bufFillLevel += n;
            taken += n;
            bytes += n;
            byteCount -= n;
            if (c->bufFillLevel == c->intBufferSize) {
                c->bufFull->push_back(c->bufFill);
                c->bufFill = nullptr;
                c->bufFillLevel = 0;
                becameFull = true;
            }
        }
    }
    bytesTaken.fetch_add(taken, std::memory_order_relaxed);
    if (becameFull) pbProcessSchedule(c->process);
    return PB_BOOL_FROM(ok);
}

PB_BOOL channelSinkFlush(pbObj *) { return PB_TRUE; }

/* The next answer's bytes: the first full buffer (kept for reuse: a write into it later copies
   it, the answer's bytes stay), else the partial fill buffer, else null. */
pb::Ref<pbBuffer> takeBytes(trio___IpcServerChannel *c)
{
    pb::MonitorGuard guard(c->bufMonitor);
    if (!c->bufFull->empty()) {
        pbBuffer *full = c->bufFull->front();
        c->bufFull->pop_front();
        c->bufFree->push_back(full);
        return pb::retain(full);
    }
    if (!c->bufFill) return {};
    auto partial = pb::adopt(std::exchange(c->bufFill, nullptr));
    pbBufferDelTrailing(partial.ptr(), c->intBufferSize - c->bufFillLevel);
    c->bufFillLevel = 0;
    c->bufInUse--;
    return partial;
}

bool fullQueueEmpty(trio___IpcServerChannel *c)
{
    pb::MonitorGuard guard(c->bufMonitor);
    return c->bufFull->empty();
}

/* A read's answer, sent after the channel's monitor. */
struct ReadAnswer {
    pb::Ref<ipcServerRequest> request;
    pb::Ref<pbBuffer> bytes;
    bool success;
};

void trio___IpcServerChannelProcessFunc(pbObj *argument)
{
    trio___IpcServerChannel *c = channelOf(argument);
    const PB_INT timeout = trioIpcOptionsRequestTimeout(c->intOptions);
    // Released after the monitor: the last reference of a request may free its session and with
    // it the trace server, which halts its channels.
    pb::Ref<trioBackend> released;
    std::vector<ReadAnswer> answers;
    {
        pb::MonitorGuard guard(c->monitor);
        for (;;) {
            if (!c->intCurrent && !c->intPending->empty()) {
                c->intCurrent = c->intPending->front();
                c->intPending->erase(c->intPending->begin());
                // A timeout past the clock's range holds the read until a buffer is full or the
                // next read comes.
                if (timeout != 0) pb___TimerScheduleOrInfinite(c->intTimer, timeout);
            }
            if (!c->intCurrent) break;
            const bool failed = c->intBackend && trioBackendError(c->intBackend);
            if (timeout != 0 && pbTimerScheduled(c->intTimer) && c->intPending->empty() && fullQueueEmpty(c) &&
                !c->intHalt && !failed)
                break;  // held; the answers taken before still go out
            pbTimerUnschedule(c->intTimer);
            auto bytes = takeBytes(c);
            const bool success = bytes || !failed;
            answers.push_back({pb::adopt(std::exchange(c->intCurrent, nullptr)), std::move(bytes), success});
        }
        if (c->intHalt && !pbProcessHalted(c->process)) {
            pbProcessHalt(c->process);
            if (c->intBackend) trioBackendErrorDelSignalable(c->intBackend, c->signalable);
            released = pb::adopt(std::exchange(c->intBackend, nullptr));
        }
    }
    // In order: the process never runs twice at once.
    for (const ReadAnswer &a : answers) {
        if (a.bytes) ipc___ServerRequestRespond(a.request.get(), PB_TRUE, a.bytes.get(), PB_TRUE);
        else ipcServerRequestRespond(a.request.get(), PB_BOOL_FROM(a.success), nullptr);
    }
    // The release ends the backend's registration with the trace system.
}

void trio___IpcServerChannelHalt(trio___IpcServerChannel *c)
{
    {
        pb::MonitorGuard guard(c->monitor);
        trStreamTextCstr(c->trs, "[trio___IpcServerChannelHalt()]", -1);
        PB_ASSERT(!c->intHalt);
        c->intHalt = PB_TRUE;
    }
    pbProcessSchedule(c->process);
}

pb::Ref<trio___IpcServerChannel> channelCreate(trioIpcOptions *options, trAnchor *anchor)
{
    pb::Ref<pbProcessDomain> domain = pb::adopt(trio___ModulePbProcessDomain());
    PB_ASSERT(domain);
    auto c = pb::adopt(channelCreateObj());
    c->reserved = true;
    c->process = pb___ProcessCreateWithDomain(domain.get(), trio___IpcServerChannelProcessFunc, &c->obj,
                                              "trio___IpcServerChannelProcessFunc");
    c->signalable = pbSignalableCreateWithProcess(c->process);
    c->monitor = pbMonitorCreate();
    c->intOptions = pb::retain(options).release();
    const PB_INT size = dbgBufferSize.load();
    const PB_INT limit = dbgBufferLimit.load();
    c->intBufferSize = size > 0 ? size : kBufferSize;
    c->intBufferLimit = limit > 0 ? limit : kBufferLimit;
    c->intTimer = pbTimerCreateWithProcess(c->process);
    c->intPending = new std::vector<ipcServerRequest *>;
    c->bufMonitor = pbMonitorCreate();
    c->bufFull = new std::deque<pbBuffer *>;
    c->bufFree = new std::vector<pbBuffer *>;
    c->trs = trStreamCreateCstr("TRIO___IPC_SERVER_CHANNEL", -1);
    trAnchorComplete(anchor, c->trs);
    trStreamSetConfiguration(c->trs, pb::adopt(trioIpcOptionsStore(options, PB_FALSE)).get());
    auto sink = pb::adopt(pb___ByteSinkCreate(channelSinkWrite, channelSinkFlush, &c->obj));
    // The header and the trace system's replay are the channel's first bytes.
    c->intBackend = trioBackendCreate(sink.get(), trioIpcOptionsVersion(options), trioIpcOptionsFlags(options),
                                      nullptr);
    // A failed backend answers a held read at once.
    trioBackendErrorAddSignalable(c->intBackend, c->signalable);
    c->started = true;
    channelsStarted.fetch_add(1);
    return c;
}

/* Channels of a session whose end leaves them no reader: halted then, so that a held read
   (which holds the session, and so its trace server) does not keep them for its timeout. */
void sessionEnded(pbObj *argument) { channelsHaltAll((trio___IpcServerChannels *)argument); }

pbBoxedUnique *token = nullptr;
ipc___FunctionRows *functions = nullptr;

pb::Ref<trio___IpcServer> serverOf(ipcServerRequest *request)
{
    auto session = pb::adopt(ipcServerRequestSession(request));
    auto key = pb::adopt(ipcServerSessionKey(session.get(), pbBoxedUniqueObj(token)));
    if (key) {
        PB_ASSERT(pbObjSort(key.get()) == &trio___sort_TRIO___IPC_SERVER);
        return pb::retain((trio___IpcServer *)key.get());
    }
    auto s = pb::adopt(serverCreateObj());
    s->trs = trStreamCreateCstr("TRIO___IPC_SERVER", -1);
    s->chans = channelsCreateObj();
    s->chans->monitor = pbMonitorCreate();
    s->chans->channels = pbDictCreate();
    s->ended = pbSignalableCreateWithSignalFunc(sessionEnded, &s->chans->obj);
    ipcServerSessionSetKey(session.get(), pbBoxedUniqueObj(token), &s->obj);
    ipcServerSessionEndAddSignalable(session.get(), s->ended);
    return s;
}

enum class Op { kStart, kRead, kStop };

/* What the caller answers once the server's monitor is left; a read is the channel's to answer. */
enum class Answer { kNone, kSuccess, kFailure };

Answer fail(trStream *trs, const char *text)
{
    trStreamSetNotable(trs);
    if (text) trStreamTextCstr(trs, text, -1);
    return Answer::kFailure;
}

Answer serve(trio___IpcServer *s, ipcServerRequest *request, const ipc___FunctionPayload *payload, Op op)
{
    static const char *const kTitles[] = {"trio___IpcServerStart()", "trio___IpcServerRead()",
                                          "trio___IpcServerStop()"};
    trio___IpcServerChannels *chans = s->chans;
    pb::MonitorGuard guard(chans->monitor);
    auto trs = pb::adopt(trStreamCreateCstr(kTitles[(int)op], -1));
    trAnchorComplete(pb::adopt(trAnchorCreate(s->trs, kLinkFlags)).get(), trs.get());
    ipcServerRequestTraceCompleteAnchor(request, pb::adopt(trAnchorCreate(trs.get(), kLinkFlags)).get());
    pbString *identifier = payload->string;
    trStreamTextFormatCstr(trs.get(), "channel: %s", -1, identifier);
    auto found = pb::adopt(pbDictStringKey(chans->channels, identifier));
    if (op == Op::kStart) {
        if (found) return fail(trs.get(), "Channel already in use.");
        auto options = pb::adopt(trioIpcOptionsRestore(payload->store));
        if (pbDictLength(chans->channels) >= kChannelsPerSession || !reserveChannel())
            return fail(trs.get(), "Channel limit reached.");
        auto channel = channelCreate(options.get(), pb::adopt(trAnchorCreate(trs.get(), kLinkFlags)).get());
        trAnchorComplete(pb::adopt(trAnchorCreate(s->trs, kLinkFlags)).get(), channel->trs);
        pbDictSetStringKey(&chans->channels, identifier, &channel->obj);
        return Answer::kSuccess;
    }
    if (!found) return fail(trs.get(), "Channel not found.");
    auto *channel = channelOf(found.get());
    if (op == Op::kRead) {
        {
            pb::MonitorGuard channelGuard(channel->monitor);
            channel->intPending->push_back(pb::retain(request).release());
        }
        readsTaken.fetch_add(1, std::memory_order_relaxed);
        pbProcessSchedule(channel->process);
        return Answer::kNone;
    }
    pbDictDelStringKey(&chans->channels, identifier);
    trio___IpcServerChannelHalt(channel);
    return Answer::kSuccess;
}

template <Op kOp>
void invoke(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    const Answer answer = serve(serverOf(request).get(), request, payload, kOp);
    if (answer != Answer::kNone) ipcServerRequestRespond(request, PB_BOOL_FROM(answer == Answer::kSuccess), nullptr);
}

}  // namespace

extern "C" {

void trio___IpcFunctionsStartup(void)
{
    token = pbBoxedUniqueCreate();
    // A channel's name, then for a start its options; nothing may follow.
    static constexpr ipc___FunctionRow kRows[] = {
        {"trioIpcServerStart", IPC___FUNCTION_PAYLOAD_STRING_STORE, invoke<Op::kStart>},
        {"trioIpcServerStop", IPC___FUNCTION_PAYLOAD_STRING, invoke<Op::kStop>},
        {"trioIpcServerRead", IPC___FUNCTION_PAYLOAD_STRING, invoke<Op::kRead>},
    };
    functions = ipc::functionRowsCreate(kRows);
}

void trio___IpcFunctionsShutdown(void)
{
    pb::replace(&functions, nullptr);
    pb::replace(&token, nullptr);
}

void trio___IpcServerDbgSetBuffers(PB_INT bufferSize, PB_INT bufferLimit)
{
    dbgBufferSize.store(bufferSize);
    dbgBufferLimit.store(bufferLimit);
}

PB_INT trio___IpcServerDbgChannels(void) { return channelsStarted.load(); }

PB_INT trio___IpcServerDbgOverflows(void) { return overflows.load(); }

PB_INT trio___IpcServerDbgBytes(void) { return bytesTaken.load(); }

PB_INT trio___IpcServerDbgReads(void) { return readsTaken.load(); }

/* Nothing to run: the bare channel below has no reads to answer. */
static void trio___IpcServerDbgSinkProcessFunc(pbObj *) {}

PB_INT trio___IpcServerDbgSinkRun(PB_INT recordSize, PB_INT recordCount)
{
    PB_ASSERT(recordSize > 0 && recordCount >= 0);
    pb::Ref<pbProcessDomain> domain = pb::adopt(trio___ModulePbProcessDomain());
    PB_ASSERT(domain);
    // A channel with buffers only: the sink and the reads' taking, nothing of a session.
    auto c = pb::adopt(channelCreateObj());
    c->process = pb___ProcessCreateWithDomain(domain.get(), trio___IpcServerDbgSinkProcessFunc, nullptr,
                                              "trio___IpcServerDbgSinkProcessFunc");
    c->intBufferSize = kBufferSize;
    c->intBufferLimit = kBufferLimit;
    c->bufMonitor = pbMonitorCreate();
    c->bufFull = new std::deque<pbBuffer *>;
    c->bufFree = new std::vector<pbBuffer *>;
    const std::vector<uint8_t> record((size_t)recordSize, 'x');
    PB_INT written = 0;
    for (PB_INT i = 0; i < recordCount; i++) {
        if (!channelSinkWrite(&c->obj, record.data(), recordSize)) break;
        written += recordSize;
        // As a reader keeping up would: each full buffer goes back to the free ones.
        while (!fullQueueEmpty(c.get())) takeBytes(c.get());
    }
    pbProcessHalt(c->process);
    return written;
}

}  // extern "C"
