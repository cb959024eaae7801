/* Controllable sessions. The monitor guards the end, the owner's keys and the sending of
   notifications, so that none goes out once the session has ended. */
#include "ipc/control/ipc_controllable_session_private.h"

#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Represents one client's control session on a controllable and sends it notifications over the
// server session. The four send functions go through one helper, which encodes a type, adds a
// state if there is one to carry, and addresses the message by the session's identifier. The owner
// can also attach objects of its own under keys. Setting the end stops further notifications but
// leaves the keys in place until the session is freed.
struct ipcControllableSession {
    pbObj obj;
    pbMonitor *monitor;
    pbIdentifier *fixIdentifier;
    ipcServerSession *fixServerSession;
    // Created once and never replaced, unlike a controllable's update signal, so one registration
    // is enough.
    pbSignal *extEndSignal;
    // The key functions do not look at the end, so the owner can still fetch and delete its
    // objects after it.
    pbDict *intKeys;
};

namespace {

using Sess = ipcControllableSession;

void controllableSessionFree(pbObj *obj)
{
    Sess *s = ipcControllableSessionFrom(obj);
    pb::replace(&s->monitor, nullptr);
    pb::replace(&s->fixIdentifier, nullptr);
    pb::replace(&s->fixServerSession, nullptr);
    pb::replace(&s->extEndSignal, nullptr);
    pb::replace(&s->intKeys, nullptr);
}

Sess *sessChecked(Sess *s)
{
    PB_ASSERT(s);
    return s;
}

/* The payload is encoded before the monitor is taken; the check and the queueing are one step
   under it. */
void send(Sess *s, PB_INT type, bool withState, pbStore *optionalState)
{
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeInt(enc.get(), type);
    // The flag is separate from the pointer because a null state is still encoded, as an absent
    // optional, while the other types have nothing after the type number.
    if (withState) pbEncoderEncodeOptionalStore(enc.get(), optionalState);
    auto payload = pb::adopt(pbEncoderBuffer(enc.get()));
    auto channel = pb::adopt(pbIdentifierBuffer(s->fixIdentifier));
    pb::MonitorGuard guard(sessChecked(s)->monitor);
    // Since the check and the queueing share the monitor, ipc___ControllableSessionSetEnd waits
    // for a notification in progress, and none is queued after it returns.
    if (pbSignalAsserted(s->extEndSignal)) return;
    ipcServerSessionSendNotify(s->fixServerSession, channel.get(), payload.get());
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_CONTROLLABLE_SESSION, ipcControllableSession, ipcControllableSession,
               controllableSessionFree, nullptr, nullptr);

extern "C" {

ipcControllableSession *ipc___ControllableSessionCreate(pbIdentifier *sessionIdentifier, ipcServerSession *sess)
{
    PB_ASSERT(sessionIdentifier);
    PB_ASSERT(sess);
    auto s = pb::adopt(ipcControllableSessionCreateObj());
    s->monitor = pbMonitorCreate();
    s->fixIdentifier = pb::retain(sessionIdentifier).release();
    s->fixServerSession = pb::retain(sess).release();
    s->extEndSignal = pbSignalCreate();
    s->intKeys = pbDictCreate();
    return s.release();
}

// Sends nothing itself. A client that should hear of the end needs
// ipc___ControllableSessionSendEnd first, because afterwards the helper drops every notification
// without an error.
void ipc___ControllableSessionSetEnd(ipcControllableSession *sess)
{
    pb::MonitorGuard guard(sessChecked(sess)->monitor);
    pbSignalAssert(sess->extEndSignal);
}

void ipc___ControllableSessionSendEnd(ipcControllableSession *sess)
{
    send(sessChecked(sess), IPC___CONTROL_NOTIFY_END, false, nullptr);
}

void ipc___ControllableSessionSendUpdate(ipcControllableSession *sess)
{
    send(sessChecked(sess), IPC___CONTROL_NOTIFY_UPDATE, false, nullptr);
}

void ipc___ControllableSessionSendState(ipcControllableSession *sess, pbStore *optionalState)
{
    send(sessChecked(sess), IPC___CONTROL_NOTIFY_STATE, true, optionalState);
}

void ipc___ControllableSessionSendTerminate(ipcControllableSession *sess)
{
    send(sessChecked(sess), IPC___CONTROL_NOTIFY_TERMINATE, false, nullptr);
}

pbIdentifier *ipcControllableSessionIdentifier(ipcControllableSession *sess)
{
    return pb::retain(sessChecked(sess)->fixIdentifier).release();
}

ipcServerSession *ipcControllableSessionServerSession(ipcControllableSession *sess)
{
    return pb::retain(sessChecked(sess)->fixServerSession).release();
}

PB_BOOL ipcControllableSessionEnd(ipcControllableSession *sess)
{
    pb::MonitorGuard guard(sessChecked(sess)->monitor);
    return pbSignalAsserted(sess->extEndSignal);
}

// Needs no monitor for the pointer, which stays the same from creation until the session is freed.
void ipcControllableSessionEndAddSignalable(ipcControllableSession *sess, pbSignalable *signalable)
{
    pbSignalAddSignalable(sessChecked(sess)->extEndSignal, signalable);
}

void ipcControllableSessionEndDelSignalable(ipcControllableSession *sess, pbSignalable *signalable)
{
    pbSignalDelSignalable(sessChecked(sess)->extEndSignal, signalable);
}

// The reference found becomes the caller's, as the adopt in ipcControllableSessionDelKey shows, so
// the value outlives a later deletion of the key.
pbObj *ipcControllableSessionKey(ipcControllableSession *sess, pbObj *key)
{
    PB_ASSERT(key);
    pb::MonitorGuard guard(sessChecked(sess)->monitor);
    return pbDictObjKey(sess->intKeys, key);
}

// The answer holds only for the moment of the call, since another thread may set or delete the key
// right after. To use the value, fetch it with ipcControllableSessionKey instead.
PB_BOOL ipcControllableSessionHasKey(ipcControllableSession *sess, pbObj *key)
{
    PB_ASSERT(key);
    pb::MonitorGuard guard(sessChecked(sess)->monitor);
    return pbDictHasObjKey(sess->intKeys, key);
}

void ipcControllableSessionSetKey(ipcControllableSession *sess, pbObj *key, pbObj *value)
{
    PB_ASSERT(key);
    PB_ASSERT(value);
    pb::MonitorGuard guard(sessChecked(sess)->monitor);
    pbDictSetObjKey(&sess->intKeys, key, value);
}

void ipcControllableSessionDelKey(ipcControllableSession *sess, pbObj *key)
{
    PB_ASSERT(key);
    // The value may be the last reference to the owner's object: it goes after the monitor.
    pb::Ref<pbObj> old;
    pb::MonitorGuard guard(sessChecked(sess)->monitor);
    // Taking a reference first means the deletion below cannot be what frees the value.
    old = pb::adopt(pbDictObjKey(sess->intKeys, key));
    pbDictDelObjKey(&sess->intKeys, key);
}

}  // extern "C"
