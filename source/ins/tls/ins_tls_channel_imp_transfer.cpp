/* The TLS channel's data transfer: the pump that moves ciphertext between TCP and OpenSSL's memory
   BIOs and plaintext between OpenSSL and the two blocks, run by the callers' send, receive and
   terminate under the monitor. A pump that sent the shutdown while TCP could not take everything
   leaves a drain behind: a process that pumps on TCP's alerts and holds the channel until the
   ciphertext has left, so what was sent before terminate reaches the peer although the channel's
   user only waits for the end, or has let the channel go. */
#include <openssl/bio.h>
#include <openssl/err.h>

#include <cstring>

#include "cry/base/cry_openssl_error_internal.h"
#include "in/tcp/in_tcp_channel_internal.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_system.h"

// Named apart: the folder's files compile in batches, whose anonymous namespaces are one.
namespace {
namespace transfer {

using Imp = ins___TlsChannelImp;

constexpr PB_INT kBlock = INS___TLS_CHANNEL_IMP_BLOCK_SIZE;

bool plaintextWaiting(const Imp *imp) { return imp->receiveBlockLength > 0; }

/* Ciphertext that has not left for TCP yet: all of it waits in the low send buffer. */
PB_INT bytesUnsent(Imp *imp) { return ins___TlsChannelImpLowSendLength(imp); }

void notable(Imp *imp, const char *text)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, text, -1);
}

/* One notable line per queued OpenSSL error, then the error (also with an empty queue). format's
   one "%~s" releases the error text it is handed. */
void failOpenssl(Imp *imp, const char *format)
{
    trStreamSetNotable(imp->trs);
    while (const unsigned long code = ERR_get_error())
        trStreamTextFormatCstr(imp->trs, format, -1, cry___OpensslErrorString(code));
    imp->endReason = INS___TLS_CHANNEL_END_REASON_TRANSFER;
    pbSignalAssert(imp->extErrorSignal);
}

void failUnsent(Imp *imp)
{
    trStreamSetNotable(imp->trs);
    trStreamTextFormatCstr(imp->trs, "[ins___TlsChannelImpOpensslRun()] bytesUnsent: %i", -1, bytesUnsent(imp));
    imp->endReason = INS___TLS_CHANNEL_END_REASON_UNSENT;
    pbSignalAssert(imp->extErrorSignal);
}

/* The end of an orderly shutdown, once nothing of ours is left to go. */
void endIfFlushed(Imp *imp)
{
    if (bytesUnsent(imp) > 0) return;
    trStreamTextCstr(imp->trs, "[ins___TlsChannelImpOpensslRun()] normal shutdown", -1);
    pbSignalAssert(imp->extEndSignal);
}

/* Receivers wait for TCP (its receive alert, or its send alert while our ciphertext cannot leave),
   unless received plaintext still waits for them. Only receiversWait unsets the receive alert and
   only a registration's firing sets it again while the transfer runs, so an unset alert hooked on
   TCP's input is hooked there still. */
void receiversWait(Imp *imp, bool onTcpSend)
{
    if (plaintextWaiting(imp)) return;
    if (!onTcpSend && imp->receiveHookedOnTcpInput && !pbAlertIsSet(imp->receiveAlert)) return;
    pbAlertUnset(imp->receiveAlert);
    if (onTcpSend)
        inTcpChannelSendAddAlertable(imp->tcpChannel, imp->receiveAlertable);
    else
        inTcpChannelReceiveAddAlertable(imp->tcpChannel, imp->receiveAlertable);
    imp->receiveHookedOnTcpInput = !onTcpSend;
}

/* Up to one block of ciphertext from TCP into the read BIO, which takes all of it (unless dropped);
   false when TCP had none. Hooked on TCP's input only after an empty receive: TCP's alert is unset
   by then unless input came since, which fires the alertable at once. Hooked before the receive,
   the alertable would fire at once on the report of the bytes being read, and the next step would
   try a receive that finds nothing once more. */
bool lowReceive(Imp *imp, bool drop = false)
{
    if (!pbAlertIsSet(imp->tcpInputAlert)) return false;
    const PB_INT received = inTcpChannelReceiveBytes(imp->tcpChannel, imp->scratch, kBlock);
    if (received <= 0) {
        pbAlertUnset(imp->tcpInputAlert);
        inTcpChannelReceiveAddAlertable(imp->tcpChannel, imp->tcpInputAlertable);
        return false;
    }
    if (drop) return true;
    ins___TlsChannelImpCaptureReceived(imp, imp->scratch, received);
    const int written = BIO_write(imp->readBio, imp->scratch, (int)received);
    PB_ASSERT(written == received);
    return true;
}

/* Whether the ciphertext waiting for TCP reached its bound. A peer that does not read would
   otherwise have every block the user sends encrypted into the buffer, and every answer its input
   asks of OpenSSL. Once terminate was asked only the last block and the close_notify follow, and
   they go out as before. */
bool lowSendFull(Imp *imp)
{
    if (imp->extTerminateRequested || bytesUnsent(imp) < INS___TLS_CHANNEL_IMP_LOW_SEND_MAX) return false;
    if (!imp->lowSendBoundTraced) {
        imp->lowSendBoundTraced = true;
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs, "[ins___TlsChannelImpOpensslRun()] low send buffer at its bound: %i bytes",
                               -1, bytesUnsent(imp));
    }
    return true;
}

/* Queues the close_notify. */
void sendShutdown(Imp *imp)
{
    imp->shutdownSent = true;
    ERR_clear_error();
    SSL_shutdown(imp->ssl);
}

/* After the pump stopped: receivers wake at TCP's end; a TCP end is an error unless plaintext
   still waits; at the end TCP is terminated and dropped for good. */
void tail(Imp *imp)
{
    // A signal keeps its registrations until it is asserted: hooked once for the transfer.
    if (!imp->receiveHookedOnTcpEnd) {
        inTcpChannelEndAddSignalable(imp->tcpChannel, imp->receiveSignalable);
        imp->receiveHookedOnTcpEnd = true;
    }
    if (inTcpChannelEnd(imp->tcpChannel) && !pbSignalAsserted(imp->extEndSignal) && !plaintextWaiting(imp)) {
        if (imp->shutdownSent && bytesUnsent(imp) > 0)
            failUnsent(imp);
        else {
            notable(imp, "[ins___TlsChannelImpOpensslRun()] TCP channel closed");
            imp->endReason = INS___TLS_CHANNEL_END_REASON_TCP_CLOSED;
            pbSignalAssert(imp->extErrorSignal);
        }
    }
    if (!pbSignalAsserted(imp->extEndSignal)) return;
    inTcpChannelSendDelAlertable(imp->tcpChannel, imp->sendAlertable);
    inTcpChannelSendDelAlertable(imp->tcpChannel, imp->receiveAlertable);
    inTcpChannelReceiveDelAlertable(imp->tcpChannel, imp->receiveAlertable);
    inTcpChannelReceiveDelAlertable(imp->tcpChannel, imp->tcpInputAlertable);
    inTcpChannelEndDelSignalable(imp->tcpChannel, imp->receiveSignalable);
    inTcpChannelTerminate(imp->tcpChannel);
    pb::replace(&imp->tcpChannel, nullptr);
    pbAlertSet(imp->receiveAlert);
}

/* The pump's loop; whether it sent the shutdown. */
bool pumpLoop(Imp *imp)
{
    bool sentShutdown = false;
    bool wantInput = false;
    for (;;) {
        if (pbSignalAsserted(imp->extEndSignal)) break;

        if (!ins___TlsChannelImpLowSend(imp)) {
            pbAlertUnset(imp->sendAlert);
            inTcpChannelSendAddAlertable(imp->tcpChannel, imp->sendAlertable);
            receiversWait(imp, true);
            // Both alerts fire when TCP takes some: the block and the peer's input wait till then.
            if (lowSendFull(imp)) break;
        }

        if (wantInput && !lowReceive(imp)) {
            // Ours must have left before the end; until then a drain or the next caller goes on.
            if (imp->shutdownSent)
                endIfFlushed(imp);
            else
                receiversWait(imp, false);
            break;
        }

        if (imp->sendBlockLength > 0 && !imp->shutdownSent) {
            ERR_clear_error();
            const int written = SSL_write(imp->ssl, imp->sendBytes, (int)imp->sendBlockLength);
            if (written > 0) {
                PB_ASSERT(written == imp->sendBlockLength);  // one record, taken whole by the write BIO
                imp->lowSendSuppressTrace = imp->sendBlockSuppressTrace;
                imp->sendBlockLength = 0;
                wantInput = false;
                continue;
            }
            if (SSL_get_error(imp->ssl, written) == SSL_ERROR_WANT_READ) {
                wantInput = true;
                continue;
            }
            failOpenssl(imp, "[ins___TlsChannelImpOpensslRun()] SSL_write(): %~s");
            break;
        }

        if (imp->extTerminateRequested && !imp->shutdownSent) {
            sendShutdown(imp);
            sentShutdown = true;
            wantInput = false;
            continue;
        }

        // No one receives any more and ours is closed: what comes is taken off TCP (a socket
        // closed over unread input resets the connection) but not decrypted, which for a client
        // means the server's session tickets, a good part of its handshake's cost, never used.
        if (imp->shutdownSent && imp->extReceiverGone) {
            while (lowReceive(imp, true)) {
            }
            endIfFlushed(imp);
            break;
        }

        if (plaintextWaiting(imp)) break;

        ERR_clear_error();
        const int read = SSL_read(imp->ssl, imp->receiveBlock, (int)kBlock);
        if (read > 0) {
            imp->receiveBlockLength = read;
            imp->receiveBlockRead = 0;
            pbAlertSet(imp->receiveAlert);
            wantInput = false;
            continue;
        }
        const int error = SSL_get_error(imp->ssl, read);
        PB_ASSERT(error != SSL_ERROR_WANT_WRITE);
        if (error == SSL_ERROR_WANT_READ) {
            wantInput = true;
            continue;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            if (!imp->shutdownSent) {
                trStreamTextCstr(imp->trs, "[ins___TlsChannelImpOpensslRun()] remote shutdown", -1);
                sendShutdown(imp);
                sentShutdown = true;
                wantInput = false;
                continue;
            }
            endIfFlushed(imp);
            break;
        }
        failOpenssl(imp, "[ins___TlsChannelImpOpensslRun()] SSL_read(): %~s");
        break;
    }
    tail(imp);
    return sentShutdown;
}

/* The drain: holds the channel and pumps on TCP's alerts and end until nothing of ours is left or
   the channel ended; no progress within the handshake time-out fails the channel. A flush is the
   same for a channel still in use: what a caller's send left waiting for TCP (the ciphertext, and
   the block behind it where the buffer was full) goes out as TCP takes it, though no caller comes
   again; it waits on TCP as long as
   it must, and only on its send alert, since input the user does not read yet stays in TCP. */
struct Drain {
    pbObj obj;
    Imp *imp;
    pbProcess *process;
    pbAlertable *alertable;
    pbSignalable *signalable;
    pbTimer *timer;
    PB_INT timeout;
    PB_INT unsent;
    PB_INT deadline;
    bool flush;
};

void drainFree(pbObj *obj);

}  // namespace transfer
}  // namespace

PB_SORT_DEFINE(ins, INS___TLS_CHANNEL_DRAIN, .free = transfer::drainFree);
PB_OBJ_CREATE_DEFINE(drainCreateObj, transfer::Drain, ins___sort_INS___TLS_CHANNEL_DRAIN);

namespace {
namespace transfer {

void drainFree(pbObj *obj)
{
    auto *drain = (Drain *)obj;
    pb::replace(&drain->timer, nullptr);
    pb::replace(&drain->signalable, nullptr);
    pb::replace(&drain->alertable, nullptr);
    pb::replace(&drain->process, nullptr);
    pb::replace(&drain->imp, nullptr);
}

void drainUnregister(Drain *drain)
{
    Imp *imp = drain->imp;
    if (drain->flush) imp->flushing = false;
    pbSignalDelSignalable(imp->extEndSignal, drain->signalable);
    if (!imp->tcpChannel) return;
    inTcpChannelSendDelAlertable(imp->tcpChannel, drain->alertable);
    inTcpChannelReceiveDelAlertable(imp->tcpChannel, drain->alertable);
    inTcpChannelEndDelSignalable(imp->tcpChannel, drain->signalable);
}

/* Under the monitor: one pump and the progress check; whether the drain is over. */
bool drainStep(Drain *drain)
{
    Imp *imp = drain->imp;
    if (imp->tcpChannel) pumpLoop(imp);
    // A flush's block waiting behind a full buffer is encrypted as the buffer drains, in this pump.
    if (!imp->tcpChannel || bytesUnsent(imp) == 0) {
        drainUnregister(drain);
        return true;
    }
    const PB_INT now = pbTimestamp();
    const PB_INT unsent = bytesUnsent(imp);
    if (unsent < drain->unsent) {
        drain->unsent = unsent;
        drain->deadline = PB_INT_ADD_OK(now, drain->timeout) ? now + drain->timeout : PB_INT_MAX;
    } else if (now >= drain->deadline) {
        failUnsent(imp);
        drainUnregister(drain);
        tail(imp);
        return true;
    }
    if (!drain->flush) pb___TimerScheduleOrInfinite(drain->timer, drain->deadline - now);
    inTcpChannelSendAddAlertable(imp->tcpChannel, drain->alertable);
    if (!drain->flush) inTcpChannelReceiveAddAlertable(imp->tcpChannel, drain->alertable);
    inTcpChannelEndAddSignalable(imp->tcpChannel, drain->signalable);
    return false;
}

void drainProcessFunc(pbObj *argument)
{
    auto *drain = (Drain *)argument;
    bool over;
    {
        pb::MonitorGuard guard(drain->imp->monitor);
        over = drainStep(drain);
    }
    if (!over) return;
    pbTimerUnschedule(drain->timer);
    pbProcessHalt(drain->process);  // its last run lets go of the drain, and the drain of the channel
}

/* Under the monitor, from a caller that holds a reference to imp. */
void drainStart(Imp *imp, bool flush)
{
    auto drain = pb::adopt(drainCreateObj());
    drain->flush = flush;
    if (flush) imp->flushing = true;
    drain->imp = ins___TlsChannelImpRetain(imp);
    drain->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, drainProcessFunc, (pbObj *)drain.get(),
                                        "ins___TlsChannelImpDrainProcessFunc");
    drain->alertable = pbAlertableCreateWithProcess(drain->process);
    drain->signalable = pbSignalableCreateWithProcess(drain->process);
    drain->timer = pbTimerCreateWithProcess(drain->process);
    drain->timeout = flush ? PB_INT_MAX : insStackOptionsHandshakeTimeout(imp->options);
    drain->unsent = PB_INT_MAX;
    pbSignalAddSignalable(imp->extEndSignal, drain->signalable);
    pbProcessSchedule(drain->process);
}

/* One pump; a drain goes on where this one had to leave the shutdown waiting for TCP, a flush where
   it left what a send took. */
void pump(Imp *imp, bool mayDrain)
{
    if (!imp->tcpChannel) return;
    const bool sentShutdown = pumpLoop(imp);
    if (!mayDrain || !imp->tcpChannel) return;
    if (sentShutdown && bytesUnsent(imp) > 0)
        drainStart(imp, false);
    else if (!imp->flushing && !imp->shutdownSent && bytesUnsent(imp) > 0)
        drainStart(imp, true);
}

void traceHighVolume(Imp *imp, const char *format, const uint8_t *bytes, PB_INT count, bool suppress)
{
    if (!trSystemAcceptsHighVolumeMessages()) return;
    suppress = suppress || (imp->tcpFlags & IN_TCP_FLAG_SUPPRESS_TRACE);
    auto payload = suppress ? pb::Ref<pbBuffer>() : pb::adopt(pbBufferCreateFromBytesCopy(bytes, count));
    trStreamMessageFormatCstr(imp->trs, PB_TRUE, payload.get(), format, -1, count);
}

bool transferring(Imp *imp) { return pbSignalAsserted(imp->extActiveSignal) && !pbSignalAsserted(imp->extEndSignal); }

void terminate(Imp *imp, bool receiverGone)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    if (receiverGone) imp->extReceiverGone = true;
    // The close_notify that follows names no cause of its own: the request shows who asked.
    if (!imp->extTerminateRequested) trStreamTextCstr(imp->trs, "[ins___TlsChannelImpTerminate()]", -1);
    imp->extTerminateRequested = true;
    if (pbSignalAsserted(imp->extActiveSignal))
        pump(imp, true);
    else
        pbProcessSchedule(imp->handshakeProcess);
}

/* Under the monitor: up to maxCount (-1: any) of the plaintext waiting, handed to deliver; how many. */
template <typename Deliver>
PB_INT receive(Imp *imp, PB_INT maxCount, Deliver deliver)
{
    if (!transferring(imp)) return 0;
    // Nothing decrypted yet: the pump first, so plaintext it finds now is taken by this call, not
    // left to a caller woken again at once by the receive alert it set.
    const bool pumped = imp->receiveBlockLength == 0;
    if (pumped) {
        pump(imp, true);
        if (!transferring(imp)) return 0;
    }
    const PB_INT waiting = imp->receiveBlockLength - imp->receiveBlockRead;
    const PB_INT n = maxCount == -1 || maxCount > waiting ? waiting : maxCount;
    if (n > 0) {
        const uint8_t *bytes = imp->receiveBlock + imp->receiveBlockRead;
        deliver(bytes, n);
        // Traced before the pump reads the next record into the block.
        traceHighVolume(imp, "[ins___TlsChannelImpReceive()] bytesReceived: %i", bytes, n, false);
        imp->receiveBlockRead += n;
        if (imp->receiveBlockRead == imp->receiveBlockLength) imp->receiveBlockLength = imp->receiveBlockRead = 0;
    }
    // A pump that found nothing just now would find nothing again.
    if (n > 0 || !pumped) pump(imp, true);
    return n;
}

}  // namespace transfer
}  // namespace

extern "C" {

void ins___TlsChannelImpOpensslRun(ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    transfer::pump(imp, true);
}

PB_INT ins___TlsChannelImpSend(ins___TlsChannelImp *imp, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount,
                               PB_BOOL suppressTrace)
{
    PB_ASSERT(imp);
    PB_ASSERT(buf);
    PB_ASSERT(byteOffset >= 0);
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(PB_INT_ADD_OK( byteOffset, byteCount ));
    PB_ASSERT(byteOffset + byteCount <= pbBufferLength( buf ));
    pb::MonitorGuard guard(imp->monitor);
    if (!transfer::transferring(imp) || imp->extTerminateRequested) return 0;
    if (imp->sendBlockLength > 0) {
        transfer::pump(imp, true);
        if (imp->sendBlockLength > 0) return 0;
    }
    const PB_INT taken = byteCount < transfer::kBlock ? byteCount : transfer::kBlock;
    if (taken > 0) {
        // The pump encrypts the caller's bytes where they are; only what it leaves waiting is copied.
        imp->sendBytes = pbBufferBacking(buf) + byteOffset;
        imp->sendBlockLength = taken;
        imp->sendBlockSuppressTrace = suppressTrace;
        transfer::traceHighVolume(imp, "[ins___TlsChannelImpSend()] byteCount: %i", imp->sendBytes, taken,
                                  suppressTrace);
    }
    transfer::pump(imp, true);
    if (imp->sendBytes != imp->sendBlock) {
        if (imp->sendBlockLength > 0) memcpy(imp->sendBlock, imp->sendBytes, (size_t)imp->sendBlockLength);
        imp->sendBytes = imp->sendBlock;
    }
    return taken;
}

PB_INT ins___TlsChannelImpReceive(ins___TlsChannelImp *imp, pbBuffer **buf, PB_INT optionalMaxByteCount)
{
    PB_ASSERT(imp);
    PB_ASSERT(buf);
    PB_ASSERT(*buf);
    PB_ASSERT(optionalMaxByteCount >= -1);
    PB_ASSERT(optionalMaxByteCount <= pbBufferSpace( *buf ));
    pb::MonitorGuard guard(imp->monitor);
    return transfer::receive(imp, optionalMaxByteCount,
                             [buf](const uint8_t *bytes, PB_INT n) { pbBufferAppendBytes(buf, bytes, n); });
}

PB_INT ins___TlsChannelImpReceiveBytes(ins___TlsChannelImp *imp, uint8_t *bytes, PB_INT maxByteCount)
{
    PB_ASSERT(imp);
    PB_ASSERT(maxByteCount >= 0);
    PB_ASSERT(bytes || maxByteCount == 0);
    pb::MonitorGuard guard(imp->monitor);
    return transfer::receive(imp, maxByteCount,
                             [bytes](const uint8_t *from, PB_INT n) { memcpy(bytes, from, (size_t)n); });
}

PB_INT ins___TlsChannelImpSendPending(ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return imp->sendBlockLength + transfer::bytesUnsent(imp);
}

void ins___TlsChannelImpTerminate(ins___TlsChannelImp *imp) { transfer::terminate(imp, false); }

void ins___TlsChannelImpTerminateReleased(ins___TlsChannelImp *imp) { transfer::terminate(imp, true); }

void ins___TlsChannelImpTransferFree(ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    imp->extReceiverGone = true;
    // Nothing holds imp any more: the close_notify goes out if TCP takes it now, without a drain.
    if (!imp->extTerminateRequested) trStreamTextCstr(imp->trs, "[ins___TlsChannelImpTransferFree()]", -1);
    imp->extTerminateRequested = true;
    if (imp->extActiveSignal && pbSignalAsserted(imp->extActiveSignal)) transfer::pump(imp, false);
}

}  // extern "C"
