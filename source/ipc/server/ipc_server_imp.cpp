/* The IPC server's process: under its monitor it follows the options and the IP stack, address,
   TLS stack, QoS stack and filter they name, keeps one listener on the configured port, accepts
   every pending connection into a transport channel and a server session, and while it has no
   listener retries on a timer. It opens no listener that would let a client in unchecked: plain
   TCP only on a loopback address, TLS only with a stack that demands and validates a client
   certificate. */
#include "ipc/server/ipc_server_private.h"

#include <vector>

#include "cs/object/cs_object_observer.h"
#include "cs/status/cs_status_reporter.h"
#include "in/base/in_address.h"
#include "in/filter/in_filter.h"
#include "in/qos/in_qos_stack.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/tcp/in_tcp_channel_proposal.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_internal.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/tls/ins_tls_channel_listener.h"
#include "ins/tls/ins_tls_channel_proposal.h"
#include "ipc/server/ipc_server_peer_private.h"
#include "ipc/server/ipc_server_session_private.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

// The int* fields belong to the process function, apart from intOptions, which
// ipc___ServerImpSetOptions() also writes; the ext* fields are what the public functions read or
// signal. Both groups are used under the monitor once the object is built. The stream, reporter,
// monitor, process and its wake-up objects are set in ipc___ServerImpCreate() and stay until
// serverImpFree(), so they are read without it. After keepTcpListener() or keepTlsListener() at
// most one of the two listeners is set, because each first drops the other's.
struct ipc___ServerImp {
    pbObj obj;
    trStream *trs;
    csStatusReporter *reporter;
    pbMonitor *monitor;
    pbProcess *isProcess;
    pbAlertable *isAlertable;
    pbSignalable *isSignalable;
    pbTimer *isTimer;

    // Good for one update only: updated() asserts it and puts a new one in its place.
    pbSignal *extUpdateSignal;
    bool extHalted;
    // The options last given, which may be ahead of intAppliedOptions until the process has run.
    struct ipcServerOptions *intOptions;
    bool extUp;
    // The options the current listener and observers were set up from; null before the first run,
    // so that run applies intOptions in any case.
    struct ipcServerOptions *intAppliedOptions;

    inStack *intInStack;
    csObjectObserver *intInStackObserver;
    insStack *intInsStack;
    csObjectObserver *intInsStackObserver;
    inQosStack *intQosStack;
    csObjectObserver *intQosStackObserver;
    inFilter *intFilter;
    csObjectObserver *intFilterObserver;
    // The address last read from intInStack, kept to notice a change; null while there is no stack
    // or the stack has none.
    inAddress *intLocalAddress;
    inTcpChannelListener *intTcpListener;
    insTlsChannelListener *intTlsListener;
};

namespace {

using Imp = ipc___ServerImp;

// Ten seconds between attempts while no listener exists; a signal from an observed object can
// bring the next run sooner.
constexpr PB_INT kRetryMs = 10000;
constexpr PB_INT kComponentAnchor = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;
constexpr PB_INT kConnectionAnchor = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_BACKWARD;
constexpr PB_INT kListenerFlags = IN_TCP_FLAG_KEEP_ALIVE | IN_TCP_FLAG_SUPPRESS_TRACE;

void serverImpFree(pbObj *obj)
{
    Imp *imp = ipc___ServerImpFrom(obj);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->reporter, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->isAlertable, nullptr);
    pb::replace(&imp->isSignalable, nullptr);
    pb::replace(&imp->isTimer, nullptr);
    pb::replace(&imp->extUpdateSignal, nullptr);
    pb::replace(&imp->intOptions, nullptr);
    pb::replace(&imp->intAppliedOptions, nullptr);
    pb::replace(&imp->intInStack, nullptr);
    pb::replace(&imp->intInStackObserver, nullptr);
    pb::replace(&imp->intInsStack, nullptr);
    pb::replace(&imp->intInsStackObserver, nullptr);
    pb::replace(&imp->intQosStack, nullptr);
    pb::replace(&imp->intQosStackObserver, nullptr);
    pb::replace(&imp->intFilter, nullptr);
    pb::replace(&imp->intFilterObserver, nullptr);
    pb::replace(&imp->intLocalAddress, nullptr);
    pb::replace(&imp->intTcpListener, nullptr);
    pb::replace(&imp->intTlsListener, nullptr);
}

// Hands the pointer back so that the check can stand inside the expression that first dereferences
// it.
Imp *serverImpChecked(Imp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___SERVER_IMP, ipc___ServerImp, ipc___ServerImp, serverImpFree, nullptr, nullptr);

namespace {

// Marks the stream and writes the reason. The mark stays until a run that has a listener reaches
// accept(), which clears it.
void notable(Imp *imp, const char *text)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, text, -1);
}

/* Under the monitor. */
void updated(Imp *imp)
{
    // The old signal is asserted before it is replaced: whoever registered so far is on the old
    // one, and a later caller gets the fresh one and waits for the next update.
    pbSignalAssert(imp->extUpdateSignal);
    pb::replace(&imp->extUpdateSignal, pbSignalCreate());
}

// Used when something a listener was built from has changed. The same run then goes on to
// keepTcpListener() or keepTlsListener(), which can open a new one at once.
void dropListeners(Imp *imp)
{
    pb::replace(&imp->intTcpListener, nullptr);
    pb::replace(&imp->intTlsListener, nullptr);
}

void applyOptions(Imp *imp)
{
    // This compares identity, not content, so an equal but separate options object is applied
    // again. The reference held in intAppliedOptions keeps its address from being reused by a
    // newer object, which would look unchanged.
    if (imp->intOptions == imp->intAppliedOptions) return;
    // A new port moves the listener at once; the sessions of the old one stay.
    if (imp->intAppliedOptions &&
        ipcServerOptionsPort(imp->intAppliedOptions) != ipcServerOptionsPort(imp->intOptions))
        dropListeners(imp);
    // This must follow the port comparison, which still needs the previous options.
    pb::replace(&imp->intAppliedOptions, pb::retain(imp->intOptions).release());
    trStreamSetConfiguration(imp->trs, pb::adopt(ipcServerOptionsStore(imp->intAppliedOptions, PB_FALSE)).get());
    struct ipcServerOptions *o = imp->intAppliedOptions;
    auto inName = pb::adopt(ipcServerOptionsInStackName(o));
    auto in = pb::adopt(ipcServerOptionsInStack(o));
    // Both the name and the program's own object are handed over, and either may be null. The
    // resulting object is picked up by followComponents() later in the same run.
    csObjectObserverConfigure(imp->intInStackObserver, inName.get(), in ? inStackObj(in.get()) : nullptr);
    auto insName = pb::adopt(ipcServerOptionsInsStackName(o));
    auto ins = pb::adopt(ipcServerOptionsInsStack(o));
    csObjectObserverConfigure(imp->intInsStackObserver, insName.get(), ins ? insStackObj(ins.get()) : nullptr);
    auto qosName = pb::adopt(ipcServerOptionsInQosStackName(o));
    auto qos = pb::adopt(ipcServerOptionsInQosStack(o));
    csObjectObserverConfigure(imp->intQosStackObserver, qosName.get(), qos ? inQosStackObj(qos.get()) : nullptr);
    auto filterName = pb::adopt(ipcServerOptionsInFilterName(o));
    auto filter = pb::adopt(ipcServerOptionsInFilter(o));
    csObjectObserverConfigure(imp->intFilterObserver, filterName.get(), filter ? inFilterObj(filter.get()) : nullptr);
}

/* The observed object, registered for its changes; true when it differs from *slot, which then
   holds it. */
template <class T>
bool follow(Imp *imp, csObjectObserver *observer, T **slot, T *(*from)(pbObj *))
{
    // Registering comes before reading, so a change that falls between the two causes another run
    // instead of being missed.
    csObjectObserverUpdateAddSignalable(observer, imp->isSignalable);
    auto object = pb::adopt(csObjectObserverObject(observer));
    T *now = from(object.get());
    // With nothing observed and an empty slot both sides are null and no change is reported, as on
    // a first run without the object.
    if (now == *slot) return false;
    // The slot needs its own reference, since the one in object ends with this function.
    pb::replace(slot, pb::retain(now).release());
    return true;
}

pb::Ref<trAnchor> componentAnchor(Imp *imp, const char *annotation)
{
    return pb::adopt(trAnchorCreateWithAnnotationCstr(imp->trs, kComponentAnchor, annotation, -1));
}

void followComponents(Imp *imp)
{
    // Decides only whether a missing TLS stack is worth marking; with plain TCP it is not needed.
    const bool tls = ipcServerOptionsTransport(imp->intAppliedOptions) == IPC_TRANSPORT_TLS;
    if (follow(imp, imp->intInStackObserver, &imp->intInStack, inStackFrom)) {
        // The old address belongs to the previous stack. With it cleared, the block below takes
        // the new stack's address as a change and logs it.
        pb::replace(&imp->intLocalAddress, nullptr);
        dropListeners(imp);
        auto anchor = componentAnchor(imp, "ipcInStack");
        if (imp->intInStack)
            inStackTraceCompleteAnchor(imp->intInStack, anchor.get());
        else
            trStreamSetNotable(imp->trs);
    }
    if (imp->intInStack) {
        inStackUpdateAddSignalable(imp->intInStack, imp->isSignalable);
        auto address = pb::adopt(inStackAddress(imp->intInStack));
        // Two addresses count as the same only if both exist and compare equal, so a missing
        // address takes the branch below on each run.
        const bool same = address && imp->intLocalAddress &&
                          pbObjCompare(inAddressObj(address.get()), inAddressObj(imp->intLocalAddress)) == 0;
        if (!same) {
            dropListeners(imp);
            // The reference moves from address into the field, so address must not be used after
            // this line.
            pb::replace(&imp->intLocalAddress, address.release());
            trStreamTextFormatCstr(imp->trs, "[ipc___ServerImpProcessFunc()] inAddress: %o", -1,
                                   imp->intLocalAddress ? inAddressObj(imp->intLocalAddress) : nullptr);
            if (!imp->intLocalAddress) trStreamSetNotable(imp->trs);
        }
    }
    if (follow(imp, imp->intInsStackObserver, &imp->intInsStack, insStackFrom)) {
        // Only the TLS listener is built on this stack; a TCP listener can stay open when it
        // changes.
        pb::replace(&imp->intTlsListener, nullptr);
        auto anchor = componentAnchor(imp, "ipcInsStack");
        if (imp->intInsStack)
            insStackTraceCompleteAnchor(imp->intInsStack, anchor.get());
        else if (tls)
            trStreamSetNotable(imp->trs);
    }
    if (follow(imp, imp->intQosStackObserver, &imp->intQosStack, inQosStackFrom)) {
        // QoS stack and filter are passed in when a listener is created, so a change reaches new
        // connections only through a new listener. Neither is required: their absence is not
        // marked on the stream.
        dropListeners(imp);
        auto anchor = componentAnchor(imp, "ipcInQosStack");
        if (imp->intQosStack) inQosStackTraceCompleteAnchor(imp->intQosStack, anchor.get());
    }
    if (follow(imp, imp->intFilterObserver, &imp->intFilter, inFilterFrom)) {
        dropListeners(imp);
        auto anchor = componentAnchor(imp, "ipcInFilter");
        if (imp->intFilter) inFilterTraceCompleteAnchor(imp->intFilter, anchor.get());
    }
}

void keepTcpListener(Imp *imp)
{
    // A change of transport may keep the port. With an explicit port 5000 before and after,
    // applyOptions() sees no port change, so the other transport's listener is dropped here,
    // before a new one asks for the same port.
    pb::replace(&imp->intTlsListener, nullptr);
    // A failed listener is dropped and, if the checks below pass, replaced in the same run. Only
    // if that fails too does the server go down and wait for the timer.
    if (imp->intTcpListener && inTcpChannelListenerError(imp->intTcpListener)) {
        notable(imp, "[ipc___ServerImpProcessFunc()] inTcpChannelListenerError(): true");
        pb::replace(&imp->intTcpListener, nullptr);
    }
    // Without an IP stack no listener is left to close: followComponents() dropped both when the
    // stack went away.
    if (imp->intTcpListener || !imp->intInStack) return;
    // Plain TCP carries no credentials: only a peer on this host can be named (by its socket's
    // owner), so the listener never faces another host.
    if (!imp->intLocalAddress || !inAddressIsLoopback(imp->intLocalAddress)) {
        notable(imp, "[ipc___ServerImpProcessFunc()] TCP transport: address not loopback");
        return;
    }
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, kComponentAnchor));
    imp->intTcpListener = inTcpChannelListenerTryCreate(imp->intInStack, imp->intQosStack, nullptr, imp->intFilter,
                                                        ipcServerOptionsPort(imp->intAppliedOptions), kListenerFlags,
                                                        anchor.get());
    if (!imp->intTcpListener) notable(imp, "[ipc___ServerImpProcessFunc()] inTcpChannelListenerTryCreate(): null");
}

// Unlike the TCP case, the stack is checked on each run even while a listener is open, so a
// listener is closed once its stack no longer meets the conditions. That is why the test for an
// existing listener comes last.
void keepTlsListener(Imp *imp)
{
    pb::replace(&imp->intTcpListener, nullptr);
    if (imp->intTlsListener && insTlsChannelListenerError(imp->intTlsListener)) {
        notable(imp, "[ipc___ServerImpProcessFunc()] insTlsChannelListenerError(): true");
        pb::replace(&imp->intTlsListener, nullptr);
    }
    // No TLS listener can be open here, since followComponents() drops it when either stack
    // disappears.
    if (!imp->intInStack || !imp->intInsStack) return;
    // A stack that spares clients their certificate would hand every function to anyone.
    auto insOptions = pb::adopt(insStackOptions(imp->intInsStack));
    // This return comes before the registration with the stack below, so it is the retry timer
    // that brings the check round again.
    if (!ipc___ServerPeerCertificateChecked(insOptions.get())) {
        if (imp->intTlsListener) pb::replace(&imp->intTlsListener, nullptr);
        notable(imp, "[ipc___ServerImpProcessFunc()] ipc___ServerPeerCertificateChecked(): false");
        return;
    }
    // Until the stack has a TLS context (its X.509 stack may come later in the configuration) a
    // listener could only close what it accepts while the server said it was up.
    ins___StackUpdateAddSignalable(imp->intInsStack, imp->isSignalable);
    // The registration above precedes this question, so a context that becomes ready in between
    // still wakes the process.
    if (!ins___StackTlsReady(imp->intInsStack)) {
        if (imp->intTlsListener) pb::replace(&imp->intTlsListener, nullptr);
        notable(imp, "[ipc___ServerImpProcessFunc()] ins___StackTlsReady(): false");
        return;
    }
    if (imp->intTlsListener) return;
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, kComponentAnchor));
    imp->intTlsListener = insTlsChannelListenerTryCreate(imp->intInsStack, imp->intInStack, imp->intQosStack, nullptr,
                                                         imp->intFilter, ipcServerOptionsPort(imp->intAppliedOptions),
                                                         kListenerFlags, anchor.get());
    if (!imp->intTlsListener) notable(imp, "[ipc___ServerImpProcessFunc()] insTlsChannelListenerTryCreate(): null");
}

/* Sessions the run started; the server keeps no reference (each session's process holds its
   own), but drops these only after its monitor: a session that already ended would otherwise be
   freed under it and take it again to leave the update signal. */
using Started = std::vector<pb::Ref<ipcServerSession>>;

// The session is given the options applied at this moment. If none can be created, nothing is
// added to started, and the caller's channel reference ends with its statement.
void startSession(Imp *imp, ipcTransportChannel *chan, Started *started)
{
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, kConnectionAnchor));
    auto session = pb::adopt(ipc___ServerSessionTryCreate(imp, imp->intAppliedOptions, chan, anchor.get()));
    if (session) started->push_back(std::move(session));
}

// Takes each pending connection until the listener returns null. One of the two listeners must
// exist: without a TCP listener the TLS one is used unchecked.
void accept(Imp *imp, Started *started)
{
    // Clears marks left by earlier failed runs, and also those set earlier in this run, because a
    // listener now exists.
    trStreamDelNotable(imp->trs);
    // May be -1, which the options use for no maximum.
    const PB_INT maxFrameSize = ipcServerOptionsMaxFrameSize(imp->intAppliedOptions);
    if (imp->intTcpListener) {
        while (auto proposal = pb::adopt(inTcpChannelListenerListen(imp->intTcpListener))) {
            auto anchor = pb::adopt(trAnchorCreate(imp->trs, kConnectionAnchor));
            inTcpChannelProposalTraceCompleteAnchor(proposal.get(), anchor.get());
            auto conn = pb::adopt(inTcpChannelProposalAccept(proposal.get()));
            // A proposal that cannot be accepted costs only that connection; the loop goes on to
            // the next.
            if (!conn) continue;
            auto chanAnchor = pb::adopt(trAnchorCreate(imp->trs, kConnectionAnchor));
            // The channel's temporary reference lasts to the end of the full statement, so it is
            // valid throughout startSession().
            startSession(imp, pb::adopt(ipcTransportChannelCreateWithTcpChannel(conn.get(), maxFrameSize,
                                                                                chanAnchor.get()))
                                  .get(),
                         started);
        }
        // The function has no waiting loop of its own. These two registrations bring the next run,
        // for a listener error or for a new connection, so they are renewed on each run that
        // listens.
        inTcpChannelListenerErrorAddSignalable(imp->intTcpListener, imp->isSignalable);
        inTcpChannelListenerListenAddAlertable(imp->intTcpListener, imp->isAlertable);
        return;
    }
    while (auto proposal = pb::adopt(insTlsChannelListenerListen(imp->intTlsListener))) {
        auto anchor = pb::adopt(trAnchorCreate(imp->trs, kConnectionAnchor));
        insTlsChannelProposalTraceCompleteAnchor(proposal.get(), anchor.get());
        auto conn = pb::adopt(insTlsChannelProposalAccept(proposal.get(), nullptr));
        if (!conn) continue;
        auto chanAnchor = pb::adopt(trAnchorCreate(imp->trs, kConnectionAnchor));
        startSession(
            imp,
            pb::adopt(ipcTransportChannelCreateWithTlsChannel(conn.get(), maxFrameSize, chanAnchor.get())).get(),
            started);
    }
    insTlsChannelListenerErrorAddSignalable(imp->intTlsListener, imp->isSignalable);
    insTlsChannelListenerListenAddAlertable(imp->intTlsListener, imp->isAlertable);
}

// Each run works through the whole state in a fixed order: options, the objects they name, the
// listener, pending connections, then the reported state. The later steps rely on the earlier
// ones, and a run with nothing changed leaves the listener in place. It is started by a schedule
// call, a signal, an alert or the timer.
void ipc___ServerImpProcessFunc(pbObj *argument)
{
    Imp *imp = ipc___ServerImpFrom(argument);
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the monitor
    // is released first and the session references after it.
    Started started;
    pb::MonitorGuard guard(imp->monitor);
    applyOptions(imp);
    followComponents(imp);
    if (ipcServerOptionsTransport(imp->intAppliedOptions) == IPC_TRANSPORT_TCP)
        keepTcpListener(imp);
    else
        keepTlsListener(imp);
    // Read only after the listener step, so a listener dropped and reopened within one run leaves
    // the server up and causes no status change or update signal.
    const bool listening = imp->intTcpListener || imp->intTlsListener;
    if (listening) accept(imp, &started);
    // Only a transition is published: from down to up is reported once, and the following runs
    // with a listener skip this block.
    if (listening != imp->extUp) {
        imp->extUp = listening;
        csStatusReporterSetUp(imp->reporter, listening ? PB_TRUE : PB_FALSE);
        trStreamTextFormatCstr(imp->trs, "[ipc___ServerImpProcessFunc()] up: %b", -1, (PB_BOOL)listening);
        updated(imp);
    }
    if (!listening) {
        trStreamTextFormatCstr(imp->trs, "[ipc___ServerImpProcessFunc()] Starting timer: %i ms", -1, kRetryMs);
        // Armed at the end of each run without a listener; when it fires, the process starts again
        // from applyOptions().
        pbTimerSchedule(imp->isTimer, kRetryMs);
    }
}

}  // namespace

extern "C" {

ipc___ServerImp *ipc___ServerImpCreate(struct ipcServerOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(ipc___ServerImpCreateObj());
    imp->trs = trStreamCreateCstr("IPC_SERVER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    auto reporterAnchor = pb::adopt(trAnchorCreate(imp->trs, kComponentAnchor));
    imp->reporter = csStatusReporterCreate(reporterAnchor.get());
    // Matches extUp, which is false until a run has opened a listener.
    csStatusReporterSetUp(imp->reporter, PB_FALSE);
    imp->monitor = pbMonitorCreate();
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, ipc___ServerImpProcessFunc,
                                        ipc___ServerImpObj(imp.get()), "ipc___ServerImpProcessFunc");
    // The alertable, the signalable and the timer all start the same process, so it must exist
    // before them.
    imp->isAlertable = pbAlertableCreateWithProcess(imp->isProcess);
    imp->isSignalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->isTimer = pbTimerCreateWithProcess(imp->isProcess);
    imp->extUpdateSignal = pbSignalCreate();
    imp->intOptions = pb::retain(options).release();
    // Each observer is tied to the sort of object that the matching conversion function in
    // followComponents() expects.
    imp->intInStackObserver = csObjectObserverCreateWithRequiredSort(inStackSort());
    imp->intInsStackObserver = csObjectObserverCreateWithRequiredSort(insStackSort());
    imp->intQosStackObserver = csObjectObserverCreateWithRequiredSort(inQosStackSort());
    imp->intFilterObserver = csObjectObserverCreateWithRequiredSort(inFilterSort());
    // Scheduled last, because the first run uses the monitor, the observers and the options set
    // above.
    pbProcessSchedule(imp->isProcess);
    return imp.release();
}

// May be called once; a second call fails the assertion. It stops the process and wakes the
// waiters, but leaves the listeners and extUp as they are; the listeners are released in
// serverImpFree().
void ipc___ServerImpHalt(ipc___ServerImp *imp)
{
    pb::MonitorGuard guard(serverImpChecked(imp)->monitor);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    pbProcessHalt(imp->isProcess);
    trStreamTextCstr(imp->trs, "[ipc___ServerImpHalt()]", -1);
    imp->extHalted = true;
    updated(imp);
}

PB_BOOL ipc___ServerImpHalted(ipc___ServerImp *imp)
{
    pb::MonitorGuard guard(serverImpChecked(imp)->monitor);
    return imp->extHalted ? PB_TRUE : PB_FALSE;
}

// Registers for the next update only. A caller that wants to follow the server registers again
// after each one, and reads the state after registering so that no change slips between.
void ipc___ServerImpUpdateAddSignalable(ipc___ServerImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(serverImpChecked(imp)->monitor);
    pbSignalAddSignalable(imp->extUpdateSignal, signalable);
}

void ipc___ServerImpUpdateDelSignalable(ipc___ServerImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(serverImpChecked(imp)->monitor);
    // Reaches only the current signal; a registration made before the last update went with the
    // signal replaced then.
    pbSignalDelSignalable(imp->extUpdateSignal, signalable);
}

void ipc___ServerImpTraceCompleteAnchor(ipc___ServerImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, serverImpChecked(imp)->trs);
}

csStatus *ipc___ServerImpCsStatus(ipc___ServerImp *imp) { return csStatusReporterStatus(serverImpChecked(imp)->reporter); }

struct ipcServerOptions *ipc___ServerImpOptions(ipc___ServerImp *imp)
{
    pb::MonitorGuard guard(serverImpChecked(imp)->monitor);
    // The caller receives a reference of its own, which stays valid when other options are set
    // later.
    return pb::retain(imp->intOptions).release();
}

void ipc___ServerImpSetOptions(ipc___ServerImp *imp, struct ipcServerOptions *options)
{
    PB_ASSERT(options);
    {
        // The block ends the guard before the process is scheduled, as the process begins by
        // taking this monitor. The update signal is raised here already, so a woken caller may
        // still read the up state of the previous options.
        pb::MonitorGuard guard(serverImpChecked(imp)->monitor);
        pb::replace(&imp->intOptions, pb::retain(options).release());
        updated(imp);
    }
    pbProcessSchedule(imp->isProcess);
}

// A run holds the monitor from start to end, so this gives the result of the last complete run,
// never a state in the middle of one.
PB_BOOL ipc___ServerImpUp(ipc___ServerImp *imp)
{
    pb::MonitorGuard guard(serverImpChecked(imp)->monitor);
    return imp->extUp ? PB_TRUE : PB_FALSE;
}

}  // extern "C"
