/* The transport channel's implementation: its process reads the connection into the receive
   area, cuts frames off its front into the receive queue (a large payload straight into a block
   of its own), and writes the queued messages out as frames, resuming partial writes; the owner's
   Send and Receive meet it under the monitor. */
#include "ipc/transport/ipc_transport_channel_private.h"

#include <string.h>

#include <deque>
#include <span>
#include <utility>

#include "in/tcp/in_tcp_channel_internal.h"
#include "ins/tls/ins_tls_channel_internal.h"
#include "ipc/ipc_end_reason_private.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_bytes.h"
#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"

namespace {

/* Sends gather queued frames of one trace flag into one write of about this size: small messages
   then cost one call of the connection per batch, not one each. */
constexpr PB_INT kSendBatchBytes = 65536;

/* Frames are cut from a receive area of this size, but a payload of kDirectPayloadMin bytes or
   more is read into a block of its own once its header is in: large messages then cross user
   space once, from the connection into the payload. */
constexpr PB_INT kReceiveAreaBytes = 65536;
constexpr PB_INT kDirectPayloadMin = 16384;
/* A large payload's block starts at most this big and doubles as its bytes arrive: a peer that
   announces a large frame holds no more memory than it sends. */
constexpr PB_INT kDirectBlockFirst = 1 << 20;
/* A frame: a byte that counts the bytes of the payload's length, that length big-endian, the
   payload. A header's most bytes: the count and eight of length. */
constexpr size_t kLengthBytesMax = 8;
constexpr PB_INT kHeaderMax = 1 + kLengthBytesMax;

constexpr pb::NamedValue kEndReasons[] = {
    PB_NAMED(IPC___TRANSPORT_CHANNEL_END_REASON_NONE),
    PB_NAMED(IPC___TRANSPORT_CHANNEL_END_REASON_CLOSED),
    PB_NAMED(IPC___TRANSPORT_CHANNEL_END_REASON_CONNECTION),
    PB_NAMED(IPC___TRANSPORT_CHANNEL_END_REASON_FRAME),
};
static_assert(ipc::endReasonsOrdered(kEndReasons));

/* A message, its bytes those of head, then of tail when there is one. */
struct Outgoing {
    pbBuffer *message;
    pbBuffer *tail;
    PB_BOOL suppressTrace;

    PB_INT length() const { return pbBufferLength(message) + (tail ? pbBufferLength(tail) : 0); }
};

}  // namespace

struct ipc___TransportChannelQueues {
    std::deque<pbBuffer *> received;
    std::deque<Outgoing> outgoing;
};

namespace {

using Imp = ipc___TransportChannelImp;

void transportChannelImpFree(pbObj *obj)
{
    Imp *imp = ipc___TransportChannelImpFrom(obj);
    if (imp->intQueues) {
        for (pbBuffer *payload : imp->intQueues->received) pbBufferRelease(payload);
        for (const Outgoing &out : imp->intQueues->outgoing) {
            pbBufferRelease(out.message);
            if (out.tail) pbBufferRelease(out.tail);
        }
        delete imp->intQueues;
        imp->intQueues = nullptr;
    }
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->isAlertable, nullptr);
    pb::replace(&imp->isSignalable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->fixTcpChannel, nullptr);
    pb::replace(&imp->fixTlsChannel, nullptr);
    pb::replace(&imp->extEndSignal, nullptr);
    pb::replace(&imp->extErrorSignal, nullptr);
    pb::replace(&imp->extActiveSignal, nullptr);
    pb::replace(&imp->extReceiveAlert, nullptr);
    pb::replace(&imp->extSendProgressAlert, nullptr);
    pbMemFree(imp->intReceiveArea);
    imp->intReceiveArea = nullptr;
    pbMemFree(imp->intReceivePayload);
    imp->intReceivePayload = nullptr;
    pb::replace(&imp->intSendFrame, nullptr);
    pb::replace(&imp->intSendNext, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___TRANSPORT_CHANNEL_IMP, ipc___TransportChannelImp, ipc___TransportChannelImp,
               transportChannelImpFree, nullptr, nullptr);

namespace {

/* The connection's side, whichever kind it is. */
bool connEnd(Imp *imp)
{
    return imp->fixTcpChannel ? inTcpChannelEnd(imp->fixTcpChannel) : insTlsChannelEnd(imp->fixTlsChannel);
}

bool connError(Imp *imp)
{
    return imp->fixTcpChannel ? inTcpChannelError(imp->fixTcpChannel) : insTlsChannelError(imp->fixTlsChannel);
}

bool connActive(Imp *imp)
{
    return imp->fixTcpChannel ? inTcpChannelActive(imp->fixTcpChannel) : insTlsChannelActive(imp->fixTlsChannel);
}

void connWaitEnd(Imp *imp)
{
    if (imp->fixTcpChannel)
        inTcpChannelEndAddSignalable(imp->fixTcpChannel, imp->isSignalable);
    else
        insTlsChannelEndAddSignalable(imp->fixTlsChannel, imp->isSignalable);
}

void connWaitActive(Imp *imp)
{
    if (imp->fixTcpChannel)
        inTcpChannelActiveAddSignalable(imp->fixTcpChannel, imp->isSignalable);
    else
        insTlsChannelActiveAddSignalable(imp->fixTlsChannel, imp->isSignalable);
}

void connWaitReceive(Imp *imp)
{
    if (imp->fixTcpChannel)
        inTcpChannelReceiveAddAlertable(imp->fixTcpChannel, imp->isAlertable);
    else
        insTlsChannelReceiveAddAlertable(imp->fixTlsChannel, imp->isAlertable);
}

void connWaitSend(Imp *imp)
{
    if (imp->fixTcpChannel)
        inTcpChannelSendAddAlertable(imp->fixTcpChannel, imp->isAlertable);
    else
        insTlsChannelSendAddAlertable(imp->fixTlsChannel, imp->isAlertable);
}

/* At most maxBytes into bytes; 0 when the connection has none now. */
PB_INT connReceive(Imp *imp, uint8_t *bytes, PB_INT maxBytes)
{
    if (imp->fixTcpChannel) return inTcpChannelReceiveBytes(imp->fixTcpChannel, bytes, maxBytes);
    return ins___TlsChannelReceiveBytes(imp->fixTlsChannel, bytes, maxBytes);
}

PB_INT connSend(Imp *imp, PB_INT count)
{
    if (imp->fixTcpChannel)
        return in___TcpChannelSendBytes(imp->fixTcpChannel, pbBufferBacking(imp->intSendFrame) + imp->intSendOffset,
                                        count, imp->intSendSuppressTrace);
    return ins___TlsChannelSend(imp->fixTlsChannel, imp->intSendFrame, imp->intSendOffset, count,
                                imp->intSendSuppressTrace);
}

/* The process's text for the connection's state, in its TCP or TLS form. */
void traceConn(Imp *imp, const char *tcpText, const char *tlsText)
{
    trStreamTextCstr(imp->trs, imp->fixTcpChannel ? tcpText : tlsText, -1);
}

enum class Frame { kIncomplete, kComplete, kFailed };

/* The header of a frame of n payload bytes. */
void writeFrameHead(pb::bytes::Writer &w, PB_INT n)
{
    const size_t width = pb::bytes::widthOf((uint64_t)n);
    w.u8((uint8_t)width);
    w.uintOf((uint64_t)n, width);
}

PB_INT frameHeadBytes(PB_INT n) { return 1 + (PB_INT)pb::bytes::widthOf((uint64_t)n); }

/* The frame at the front of bytes: its length field's size and its payload's, given as soon as
   the header is in (the frame may still be incomplete). */
Frame ipc___TransportChannelImpTryDecodeFrame(Imp *imp, const uint8_t *bytes, PB_INT length, PB_INT *lengthBytes,
                                              PB_INT *payloadBytes)
{
    pb::bytes::Reader r(bytes, (size_t)length);
    uint8_t l;
    if (!r.u8(&l)) return Frame::kIncomplete;
    if (l > kLengthBytesMax) {
        trStreamSetNotable(imp->trs);
        trStreamTextCstr(imp->trs, "[ipc___TransportChannelImpTryDecodeFrame()] inital byte invalid", -1);
        return Frame::kFailed;
    }
    // A length field that alone reaches the maximum fails before its bytes are awaited: with a
    // maximum below 9 the process would otherwise wait for bytes it may not read.
    const PB_INT max = imp->fixMaxFrameSize;
    if (max >= 0 && l >= max) {
        trStreamSetNotable(imp->trs);
        trStreamTextCstr(imp->trs, "[ipc___TransportChannelImpTryDecodeFrame()] max frame size exceeded", -1);
        return Frame::kFailed;
    }
    uint64_t n = 0;
    if (!r.uintOf(l, &n)) return Frame::kIncomplete;
    if (n > (uint64_t)INT64_MAX) {
        trStreamSetNotable(imp->trs);
        trStreamTextCstr(imp->trs, "[ipc___TransportChannelImpTryDecodeFrame()] unsupported length", -1);
        return Frame::kFailed;
    }
    const auto size = (PB_INT)n;
    if (size > INT64_MAX - 1 - l || (max >= 0 && l + size >= max)) {
        trStreamSetNotable(imp->trs);
        trStreamTextCstr(imp->trs, "[ipc___TransportChannelImpTryDecodeFrame()] max frame size exceeded", -1);
        return Frame::kFailed;
    }
    *lengthBytes = l;
    *payloadBytes = size;
    if (r.remaining() < (uint64_t)size) return Frame::kIncomplete;
    return Frame::kComplete;
}

bool receiveQueueFull(Imp *imp)
{
    const auto count = (PB_INT)imp->intQueues->received.size();
    if (count >= IPC___TRANSPORT_CHANNEL_RECEIVE_QUEUE_MAX) return true;
    return count > 0 && imp->fixMaxFrameSize >= 0 && imp->intReceiveQueuedBytes >= imp->fixMaxFrameSize;
}

/* A full queue is read into again once it has fallen to half its bound: resumed at the first
   payload taken, the process would run once per payload and take one frame each time. */
bool receiveQueueLow(Imp *imp)
{
    const auto count = (PB_INT)imp->intQueues->received.size();
    if (count == 0) return true;
    if (count > IPC___TRANSPORT_CHANNEL_RECEIVE_QUEUE_MAX / 2) return false;
    return imp->fixMaxFrameSize < 0 || imp->intReceiveQueuedBytes <= imp->fixMaxFrameSize / 2;
}

void queuePayload(Imp *imp, pbBuffer *payload)
{
    const PB_INT n = pbBufferLength(payload);
    trStreamTextFormatCstr(imp->trs, "[ipc___TransportChannelImpProcessFunc()] frame received: %i bytes", -1, n);
    imp->intQueues->received.push_back(payload);
    imp->intReceiveQueuedBytes += n;
    pbAlertSet(imp->extReceiveAlert);
}

/* A large frame not all in the area: the payload bytes there open its block. */
void startPayload(Imp *imp, PB_INT lengthBytes, PB_INT payloadBytes)
{
    const uint8_t *have = imp->intReceiveArea + imp->intReceiveStart + 1 + lengthBytes;
    const PB_INT count = imp->intReceiveEnd - imp->intReceiveStart - 1 - lengthBytes;
    PB_ASSERT(count >= 0 && count < payloadBytes && count <= kDirectBlockFirst);
    imp->intReceivePayloadCapacity = payloadBytes < kDirectBlockFirst ? payloadBytes : kDirectBlockFirst;
    imp->intReceivePayload = (uint8_t *)pbMemAlloc(imp->intReceivePayloadCapacity);
    memcpy(imp->intReceivePayload, have, (size_t)count);
    imp->intReceivePayloadFilled = count;
    imp->intReceivePayloadLength = payloadBytes;
    imp->intReceiveStart = imp->intReceiveEnd = 0;
}

/* Reads more of the large payload under way and queues it once whole; the bytes read. */
PB_INT readPayload(Imp *imp)
{
    if (imp->intReceivePayloadFilled == imp->intReceivePayloadCapacity) {
        const PB_INT length = imp->intReceivePayloadLength;
        const PB_INT capacity = imp->intReceivePayloadCapacity;
        imp->intReceivePayloadCapacity = capacity > length / 2 ? length : 2 * capacity;
        imp->intReceivePayload = (uint8_t *)pbMemRealloc(imp->intReceivePayload, imp->intReceivePayloadCapacity);
    }
    const PB_INT received = connReceive(imp, imp->intReceivePayload + imp->intReceivePayloadFilled,
                                        imp->intReceivePayloadCapacity - imp->intReceivePayloadFilled);
    imp->intReceivePayloadFilled += received;
    if (imp->intReceivePayloadFilled == imp->intReceivePayloadLength) {
        queuePayload(imp, pbBufferCreateFromBytesUse(imp->intReceivePayload, imp->intReceivePayloadLength));
        imp->intReceivePayload = nullptr;
        imp->intReceiveHeaderOnly = true;
    }
    return received;
}

/* Moves the complete frames at the front of the receive area into the queue, up to its bound, and
   opens the block of a large frame that follows; false when a frame breaks the rules. */
bool takeFrames(Imp *imp)
{
    while (!receiveQueueFull(imp)) {
        const uint8_t *bytes = imp->intReceiveArea + imp->intReceiveStart;
        PB_INT l = -1, n = -1;
        const Frame frame = ipc___TransportChannelImpTryDecodeFrame(
            imp, bytes, imp->intReceiveEnd - imp->intReceiveStart, &l, &n);
        if (frame == Frame::kFailed) return false;
        if (frame == Frame::kIncomplete) {
            if (n >= kDirectPayloadMin) startPayload(imp, l, n);
            break;
        }
        queuePayload(imp, pbBufferCreateFromBytesCopy(bytes + 1 + l, n));
        imp->intReceiveStart += 1 + l + n;
    }
    if (imp->intReceiveStart == imp->intReceiveEnd) imp->intReceiveStart = imp->intReceiveEnd = 0;
    return true;
}

/* Under the monitor: every reason but CLOSED is an error. */
void endChannel(Imp *imp, PB_INT reason)
{
    PB_ASSERT(reason != IPC___TRANSPORT_CHANNEL_END_REASON_NONE);
    const bool error = reason != IPC___TRANSPORT_CHANNEL_END_REASON_CLOSED;
    imp->extEndReason = reason;
    if (error) trStreamSetNotable(imp->trs);
    trStreamTextFormatCstr(imp->trs, "[ipc___TransportChannelImpProcessFunc()] end reason: %lc", -1,
                           ipc::endReasonName(kEndReasons, reason));
    if (error) pbSignalAssert(imp->extErrorSignal);
    pbSignalAssert(imp->extEndSignal);
}

/* Reads until the connection has nothing more or the queue is at its bound, which Receive lifts;
   false when the channel ended on a bad frame. */
bool receive(Imp *imp)
{
    for (;;) {
        if (imp->intReceivePayload) {
            if (readPayload(imp) == 0) {
                connWaitReceive(imp);
                return true;
            }
            continue;
        }
        if (!takeFrames(imp)) {
            endChannel(imp, IPC___TRANSPORT_CHANNEL_END_REASON_FRAME);
            return false;
        }
        if (receiveQueueFull(imp)) {
            imp->intReceiveBlocked = true;
            if (!imp->intReceiveFullTraced) {
                imp->intReceiveFullTraced = true;
                trStreamSetNotable(imp->trs);
                trStreamTextFormatCstr(imp->trs,
                                       "[ipc___TransportChannelImpProcessFunc()] receive queue full: %i payloads, "
                                       "%i bytes",
                                       -1, (PB_INT)imp->intQueues->received.size(), imp->intReceiveQueuedBytes);
            }
            return true;
        }
        if (imp->intReceivePayload) continue;
        // What is left is one partial frame, small: it moves to the front, the area has room.
        if (imp->intReceiveStart) {
            memmove(imp->intReceiveArea, imp->intReceiveArea + imp->intReceiveStart,
                    (size_t)(imp->intReceiveEnd - imp->intReceiveStart));
            imp->intReceiveEnd -= imp->intReceiveStart;
            imp->intReceiveStart = 0;
        }
        PB_INT want = kReceiveAreaBytes - imp->intReceiveEnd;
        if (imp->intReceiveHeaderOnly && want > kHeaderMax) want = kHeaderMax;
        // Below the maximum there is always room for one byte more (a partial frame at the front
        // is smaller than the maximum); at least one is read, so a frame too large fails now.
        if (imp->fixMaxFrameSize >= 0) {
            PB_INT room = imp->fixMaxFrameSize - imp->intReceiveEnd;
            if (room < 1) room = 1;
            if (want > room) want = room;
        }
        const PB_INT received = connReceive(imp, imp->intReceiveArea + imp->intReceiveEnd, want);
        if (received == 0) {
            connWaitReceive(imp);
            return true;
        }
        imp->intReceiveEnd += received;
        imp->intReceiveHeaderOnly = false;
    }
}

void sendFrom(Imp *imp, pbBuffer *buffer)
{
    pb::replace(&imp->intSendFrame, buffer);
    imp->intSendOffset = 0;
    imp->intSendBufferLength = pbBufferLength(buffer);
}

/* The oldest queued messages of one trace flag, framed into one buffer; a large one is not copied
   there: its head ends the batch, and the message itself is sent next, from its own bytes. */
void startFrames(Imp *imp)
{
    auto &outgoing = imp->intQueues->outgoing;
    const PB_BOOL suppress = outgoing.front().suppressTrace;
    pb::bytes::Writer frames;
    auto append = [&frames](pbBuffer *buffer) {
        frames.bytes(std::span(pbBufferBacking(buffer), (size_t)pbBufferLength(buffer)));
    };
    while (!outgoing.empty() && outgoing.front().suppressTrace == suppress) {
        const Outgoing out = outgoing.front();
        const PB_INT n = out.length();
        const bool large = n > kSendBatchBytes;
        if (frames.length() && !large && frames.length() + n > kSendBatchBytes) break;
        writeFrameHead(frames, n);
        outgoing.pop_front();
        // Of a large message, only what comes before its tail joins the batch.
        if (large && !out.tail) {
            imp->intSendNext = out.message;
            break;
        }
        append(out.message);
        pbBufferRelease(out.message);
        if (large) {
            imp->intSendNext = out.tail;
            break;
        }
        if (out.tail) {
            append(out.tail);
            pbBufferRelease(out.tail);
        }
    }
    sendFrom(imp, frames.take().release());
    imp->intSendSuppressTrace = suppress;
}

void send(Imp *imp)
{
    for (;;) {
        if (!imp->intSendFrame) {
            if (imp->intQueues->outgoing.empty()) return;
            startFrames(imp);
        }
        // TLS takes a record's worth per call; offering more only to be cut is free.
        const PB_INT offered = imp->intSendBufferLength;
        const PB_INT taken = connSend(imp, offered);
        PB_ASSERT(taken >= 0 && taken <= offered);
        if (taken == 0) {
            connWaitSend(imp);
            return;
        }
        imp->intSendOffset += taken;
        imp->intSendBufferLength -= taken;
        imp->intSendPending -= taken;
        pbAlertSet(imp->extSendProgressAlert);
        if (imp->intSendBufferLength == 0 && imp->intSendNext) {
            sendFrom(imp, std::exchange(imp->intSendNext, nullptr));
        } else if (imp->intSendBufferLength == 0) {
            pb::replace(&imp->intSendFrame, nullptr);
            imp->intSendBufferLength = -1;
        }
    }
}

/* Under the monitor, with messages queued and no write under way: an idle active channel writes
   at once, in the caller (a process run for each message would cost two thread switches per
   message); whether the process has to be scheduled to send. */
bool sendIdle(Imp *imp)
{
    if (!pbSignalAsserted(imp->extActiveSignal) || pbSignalAsserted(imp->extEndSignal)) return true;
    send(imp);
    return false;
}

void ipc___TransportChannelImpProcessFunc(pbObj *argument)
{
    Imp *imp = ipc___TransportChannelImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);
    if (pbSignalAsserted(imp->extEndSignal)) return;
    if (connEnd(imp)) {
        const bool error = connError(imp);
        if (error)
            traceConn(imp, "[ipc___TransportChannelImpProcessFunc()] inTcpChannelError(): true",
                      "[ipc___TransportChannelImpProcessFunc()] insTlsChannelError(): true");
        traceConn(imp, "[ipc___TransportChannelImpProcessFunc()] inTcpChannelEnd(): true",
                  "[ipc___TransportChannelImpProcessFunc()] insTlsChannelEnd(): true");
        endChannel(imp,
                   error ? IPC___TRANSPORT_CHANNEL_END_REASON_CONNECTION : IPC___TRANSPORT_CHANNEL_END_REASON_CLOSED);
        return;
    }
    connWaitEnd(imp);
    if (!pbSignalAsserted(imp->extActiveSignal)) {
        // A failing TLS channel asserts active with its error, just before its end: wait for that.
        if (connError(imp)) return;
        if (!connActive(imp)) {
            connWaitActive(imp);
            return;
        }
        traceConn(imp, "[ipc___TransportChannelImpProcessFunc()] inTcpChannelActive(): true",
                  "[ipc___TransportChannelImpProcessFunc()] insTlsChannelActive(): true");
        pbSignalAssert(imp->extActiveSignal);
    }
    if (!receive(imp)) return;
    send(imp);
}

}  // namespace

extern "C" {

ipc___TransportChannelImp *ipc___TransportChannelImpCreate(inTcpChannel *tcpChannel, insTlsChannel *tlsChannel,
                                                           PB_INT maxFrameSize, trAnchor *optionalAnchor,
                                                           pbProcess *optionalBeside)
{
    PB_ASSERT(maxFrameSize >= -1);
    PB_ASSERT((tcpChannel != nullptr) != (tlsChannel != nullptr));
    auto imp = pb::adopt(ipc___TransportChannelImpCreateObj());
    imp->fixTcpChannel = pb::retain(tcpChannel).release();
    imp->fixTlsChannel = pb::retain(tlsChannel).release();
    imp->fixMaxFrameSize = maxFrameSize;
    imp->intQueues = new ipc___TransportChannelQueues;
    imp->intReceiveArea = (uint8_t *)pbMemAlloc(kReceiveAreaBytes);
    imp->intSendBufferLength = -1;
    PB_ASSERT(!imp->fixTcpChannel || (inTcpChannelFlags( imp->fixTcpChannel ) & IN_TCP_FLAG_SUPPRESS_TRACE ));
    PB_ASSERT(!imp->fixTlsChannel || (insTlsChannelTcpFlags( imp->fixTlsChannel ) & IN_TCP_FLAG_SUPPRESS_TRACE ));

    imp->monitor = pbMonitorCreate();
    imp->extEndSignal = pbSignalCreate();
    imp->extErrorSignal = pbSignalCreate();
    imp->extActiveSignal = pbSignalCreate();
    imp->extReceiveAlert = pbAlertCreate();
    imp->extSendProgressAlert = pbAlertCreate();

    imp->trs = trStreamCreateCstr("IPC_TRANSPORT_CHANNEL", -1);
    trStreamSetPayloadTypeCstr(imp->trs, "PB_BUFFER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    if (imp->fixTcpChannel)
        inTcpChannelTraceCompleteAnchor(imp->fixTcpChannel, anchor.get());
    else
        insTlsChannelTraceCompleteAnchor(imp->fixTlsChannel, anchor.get());
    // The channel's own flag: frame bytes never reach its trace.
    trStreamTextFormatCstr(imp->trs, "[ipc___TransportChannelImpCreate()] suppressTrace: %b", -1, PB_TRUE);

    imp->isProcess = optionalBeside
                         ? pb___ProcessCreateBeside(optionalBeside, ipc___TransportChannelImpProcessFunc,
                                                    ipc___TransportChannelImpObj(imp.get()),
                                                    "ipc___TransportChannelImpProcessFunc")
                         : pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, ipc___TransportChannelImpProcessFunc,
                                              ipc___TransportChannelImpObj(imp.get()),
                                              "ipc___TransportChannelImpProcessFunc");
    imp->isAlertable = pbAlertableCreateWithProcess(imp->isProcess);
    imp->isSignalable = pbSignalableCreateWithProcess(imp->isProcess);
    // A connection already active or ended is seen before creation returns.
    ipc___TransportChannelImpProcessFunc(ipc___TransportChannelImpObj(imp.get()));
    return imp.release();
}

void ipc___TransportChannelImpHalt(ipc___TransportChannelImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    trStreamTextCstr(imp->trs, "[ipc___TransportChannelImpHalt()]", -1);
    pbProcessHalt(imp->isProcess);
}

pbBuffer *ipc___TransportChannelImpReceive(ipc___TransportChannelImp *imp)
{
    bool resume = false;
    pbBuffer *payload = nullptr;
    {
        pb::MonitorGuard guard(imp->monitor);
        auto &received = imp->intQueues->received;
        if (received.empty()) return nullptr;
        payload = received.front();
        received.pop_front();
        imp->intReceiveQueuedBytes -= pbBufferLength(payload);
        if (received.empty()) pbAlertUnset(imp->extReceiveAlert);
        if (imp->intReceiveBlocked && receiveQueueLow(imp)) {
            imp->intReceiveBlocked = false;
            resume = true;
        }
    }
    if (resume) pbProcessSchedule(imp->isProcess);
    return payload;
}

void ipc___TransportChannelImpSend(ipc___TransportChannelImp *imp, pbBuffer *frame, pbBuffer *optionalTail,
                                   PB_BOOL suppressTrace)
{
    PB_ASSERT(frame);
    PB_ASSERT(!optionalTail || pbBufferBitIsAligned( optionalTail ));
    // An empty tail is none: a message sent on its own is never empty.
    const Outgoing out = {pb::retain(frame).release(),
                          optionalTail && pbBufferLength(optionalTail) ? pb::retain(optionalTail).release() : nullptr,
                          suppressTrace ? PB_TRUE : PB_FALSE};
    const PB_INT n = out.length();
    bool schedule = false;
    {
        pb::MonitorGuard guard(imp->monitor);
        trStreamTextFormatCstr(imp->trs, "[ipc___TransportChannelImpSend()] bytes: %i", -1, n);
        // With messages already queued or a write under way, the process is scheduled or waits
        // for the connection, and sends this one with them.
        const bool idle = imp->intQueues->outgoing.empty() && !imp->intSendFrame;
        imp->intQueues->outgoing.push_back(out);
        imp->intSendPending += frameHeadBytes(n) + n;
        if (imp->intSendHeld)
            imp->intSendHeldIdle = imp->intSendHeldIdle || idle;
        else if (idle)
            schedule = sendIdle(imp);
    }
    if (schedule) pbProcessSchedule(imp->isProcess);
}

void ipc___TransportChannelImpSendHold(ipc___TransportChannelImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    PB_ASSERT(!imp->intSendHeld);
    imp->intSendHeld = true;
}

void ipc___TransportChannelImpSendRelease(ipc___TransportChannelImp *imp)
{
    bool schedule = false;
    {
        pb::MonitorGuard guard(imp->monitor);
        PB_ASSERT(imp->intSendHeld);
        imp->intSendHeld = false;
        // Otherwise the process sends what was queued, with what it has or as soon as it runs.
        if (imp->intSendHeldIdle) schedule = sendIdle(imp);
        imp->intSendHeldIdle = false;
    }
    if (schedule) pbProcessSchedule(imp->isProcess);
}

PB_INT ipc___TransportChannelImpSendPending(ipc___TransportChannelImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    pbAlertUnset(imp->extSendProgressAlert);
    // What the TLS channel took and TCP did not is still held for this connection.
    return imp->intSendPending + (imp->fixTlsChannel ? ins___TlsChannelSendPending(imp->fixTlsChannel) : 0);
}

PB_INT ipc___TransportChannelImpQueuedPayloads(ipc___TransportChannelImp *imp)
{
    return (PB_INT)imp->intQueues->received.size();
}

}  // extern "C"
