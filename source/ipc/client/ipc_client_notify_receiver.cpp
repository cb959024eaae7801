/* Notify receivers: the session appends under its monitor and then the receiver's, a consumer
   takes under the receiver's; the receive alert is set while the queue may hold a payload. */
#include "ipc/client/ipc_client_notify_receiver_private.h"

#include <deque>

#include "ipc/client/ipc_client_session_private.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

// The session is given this part and not the public object, because freeing the public object is
// what ends the registration.
struct ipc___ClientNotifyReceiverImp {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;
    // Set at creation and not changed until the free, so it is read without the monitor.
    pbIdentifier *fixChannel;
    pbAlert *extReceiveAlert;
    // Holds one reference for each payload. The pointers are raw, so whoever removes one must pass
    // on or release its reference.
    std::deque<pbBuffer *> *intQueue; /* oldest first */
    // The sum of the lengths of the queued payloads, kept in step with each append and take so
    // that the byte bound needs no walk through the queue.
    PB_INT intQueueBytes;
};

struct ipcClientNotifyReceiver {
    pbObj obj;
    ipc___ClientNotifyReceiverImp *imp;
    ipcClientSession *session;
};

namespace {

using RcvImp = ipc___ClientNotifyReceiverImp;

void receiverImpFree(pbObj *obj)
{
    RcvImp *imp = ipc___ClientNotifyReceiverImpFrom(obj);
    if (imp->intQueue) {
        // Payloads that nobody took still carry the queue's references, and deleting the deque
        // would not release them.
        for (pbBuffer *payload : *imp->intQueue) pbBufferRelease(payload);
        delete imp->intQueue;
        imp->intQueue = nullptr;
    }
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->fixChannel, nullptr);
    pb::replace(&imp->extReceiveAlert, nullptr);
}

/* Registered as long as the public object lives. */
void receiverFree(pbObj *obj)
{
    ipcClientNotifyReceiver *receiver = ipcClientNotifyReceiverFrom(obj);
    // Must come before the two references are dropped, since the call needs both objects. The test
    // covers a receiver freed before it was fully set up.
    if (receiver->session && receiver->imp) ipc___ClientSessionNotifyReceiverImpUnregister(receiver->session, receiver->imp);
    pb::replace(&receiver->imp, nullptr);
    pb::replace(&receiver->session, nullptr);
}

RcvImp *rcvImpChecked(RcvImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

RcvImp *receiverImp(ipcClientNotifyReceiver *receiver)
{
    PB_ASSERT(receiver);
    return receiver->imp;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___CLIENT_NOTIFY_RECEIVER_IMP, ipc___ClientNotifyReceiverImp, ipc___ClientNotifyReceiverImp,
               receiverImpFree, nullptr, nullptr);
PB_TYPE_DEFINE(ipc, IPC_CLIENT_NOTIFY_RECEIVER, ipcClientNotifyReceiver, ipcClientNotifyReceiver, receiverFree,
               nullptr, nullptr);

extern "C" {

ipcClientNotifyReceiver *ipcClientNotifyReceiverCreate(ipcClientSession *sess, pbIdentifier *channel,
                                                       trAnchor *optionalAnchor)
{
    PB_ASSERT(sess);
    PB_ASSERT(channel);
    auto imp = pb::adopt(ipc___ClientNotifyReceiverImpCreateObj());
    imp->trs = trStreamCreateCstr("IPC_CLIENT_NOTIFY_RECEIVER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    imp->monitor = pbMonitorCreate();
    imp->fixChannel = pb::retain(channel).release();
    imp->extReceiveAlert = pbAlertCreate();
    // Created with plain new and therefore deleted by hand in receiverImpFree.
    imp->intQueue = new std::deque<pbBuffer *>;
    trStreamTextFormatCstr(imp->trs, "[ipcClientNotifyReceiverCreate()] channel: %o", -1, pbIdentifierObj(channel));
    auto receiver = pb::adopt(ipcClientNotifyReceiverCreateObj());
    // The receiver takes a reference of its own, because the local one ends when this function
    // returns.
    receiver->imp = pb::retain(imp.get()).release();
    receiver->session = pb::retain(sess).release();
    // Comes last: once registered, the session may deliver a notify, and by then the monitor,
    // queue and alert must exist and the receiver must hold its session.
    ipc___ClientSessionNotifyReceiverImpRegister(sess, imp.get());
    return receiver.release();
}

void ipcClientNotifyReceiverTraceCompleteAnchor(ipcClientNotifyReceiver *receiver, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, receiverImp(receiver)->trs);
}

ipcClientSession *ipcClientNotifyReceiverSession(ipcClientNotifyReceiver *receiver)
{
    // Called only for its null check; the result is not needed.
    receiverImp(receiver);
    return pb::retain(receiver->session).release();
}

pbIdentifier *ipcClientNotifyReceiverChannel(ipcClientNotifyReceiver *receiver)
{
    return pb::retain(receiverImp(receiver)->fixChannel).release();
}

// Does not wait: an empty queue gives null. The queue's reference passes to the caller, who has to
// release the payload.
pbBuffer *ipcClientNotifyReceiverReceive(ipcClientNotifyReceiver *receiver)
{
    RcvImp *imp = receiverImp(receiver);
    pb::MonitorGuard guard(imp->monitor);
    pbBuffer *payload = nullptr;
    if (!imp->intQueue->empty()) {
        payload = imp->intQueue->front();
        imp->intQueue->pop_front();
        imp->intQueueBytes -= pbBufferLength(payload);
    }
    // Tested after the take, so removing the last payload clears the alert in the same call. The
    // monitor keeps an append from slipping in between the test and the unset, which would leave a
    // payload waiting with no alert.
    if (imp->intQueue->empty()) pbAlertUnset(imp->extReceiveAlert);
    return payload;
}

// The alert stays the same object for the receiver's whole life, so unlike a one-time signal it
// needs no new registration after each payload.
void ipcClientNotifyReceiverReceiveAddAlertable(ipcClientNotifyReceiver *receiver, pbAlertable *alertable)
{
    RcvImp *imp = receiverImp(receiver);
    pb::MonitorGuard guard(imp->monitor);
    pbAlertAddAlertable(imp->extReceiveAlert, alertable);
}

void ipcClientNotifyReceiverReceiveDelAlertable(ipcClientNotifyReceiver *receiver, pbAlertable *alertable)
{
    RcvImp *imp = receiverImp(receiver);
    pb::MonitorGuard guard(imp->monitor);
    pbAlertDelAlertable(imp->extReceiveAlert, alertable);
}

// The caller keeps its own reference to the payload whether or not it is accepted.
PB_BOOL ipc___ClientNotifyReceiverImpReceived(ipc___ClientNotifyReceiverImp *imp, pbBuffer *payload)
{
    PB_ASSERT(payload);
    pb::MonitorGuard guard(rcvImpChecked(imp)->monitor);
    const PB_INT length = pbBufferLength(payload);
    // With 4095 payloads queued one more fits; with 4096 it is refused. The byte test subtracts
    // instead of adding, so a huge length cannot overflow the sum. The bound is 67108864 bytes:
    // with 67108000 held, a payload of 864 still fits and one of 865 does not.
    if ((PB_INT)imp->intQueue->size() >= IPC___CLIENT_NOTIFY_RECEIVER_QUEUE_MAX ||
        length > IPC___CLIENT_NOTIFY_RECEIVER_QUEUE_BYTES_MAX - imp->intQueueBytes) {
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs, "[ipc___ClientNotifyReceiverImpReceived()] queue full: %i payloads, %i bytes",
                               -1, (PB_INT)imp->intQueue->size(), imp->intQueueBytes);
        // Nothing has been retained or counted at this point, so a refused payload leaves no trace
        // in the queue.
        return PB_FALSE;
    }
    imp->intQueue->push_back(pb::retain(payload).release());
    imp->intQueueBytes += length;
    // Set on each append, also when payloads were already waiting, so no check for a formerly
    // empty queue is needed.
    pbAlertSet(imp->extReceiveAlert);
    return PB_TRUE;
}

pbIdentifier *ipc___ClientNotifyReceiverImpChannel(ipc___ClientNotifyReceiverImp *imp)
{
    return pb::retain(rcvImpChecked(imp)->fixChannel).release();
}

}  // extern "C"
