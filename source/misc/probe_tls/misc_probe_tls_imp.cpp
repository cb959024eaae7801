/* The TLS probe's implementation: a process on the system domain that steps through the states of
   pb_states.h under the probe's monitor, null -> dns -> connect -> tls -> end, each failure going
   straight to the end with what the result holds. A probe that answers a request ignores the halt
   and answers at its end. A timer ends a probe that is still waiting when its time limit passes:
   the stacks' own limits come from the client and may be years. */
#include "misc/probe_tls/misc_probe_tls.h"
#include "misc/probe_tls/misc_probe_tls_private.h"

#include <atomic>

#include "cry/x509stack/cry_x509_stack.h"
#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_query_addresses.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_address.h"
#include "ins/base/ins_policy.h"
#include "ins/stack/ins_stack.h"
#include "ins/tls/ins_tls_channel.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_states.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_anchor.h"

namespace {

// Drives one TLS connection as a state machine and collects the certificate and chain the peer
// presents. Creation fills the object and schedules its process; each wake-up takes the monitor,
// honours a halt where allowed, and otherwise continues from the stored state. A waiting state
// registers the signalable with the query or channel and sets the timer, and both wake the same
// process. The end state moves the internal result to the external one, asserts the end signal,
// answers the request if there is one and halts the process.
enum class State : PB_INT { NUL, DNS, CONNECT, TLS, END };

/* Anchor flags of the stacks, query and channel below the probe, and of the probe below the
   request that started it. */
constexpr PB_INT kChildAnchorFlags = 9;
constexpr PB_INT kRequestAnchorFlags = 20;

// Atomic because it can be changed while probes are being created on other threads; each probe
// reads it once.
std::atomic<PB_INT> timeLimit{MISC___PROBE_TLS_TIME_LIMIT_MS};

}  // namespace

struct misc___ProbeTlsImp {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    // Registered with whatever the probe waits for, so that an event there schedules the process.
    pbSignalable *signalable;
    pbTimer *timer;
    pbMonitor *monitor;
    // Set at creation and left unchanged until the object is freed, which is why the getter reads
    // it without the monitor.
    struct miscProbeTlsOptions *fixOptions;
    // Null for a probe started directly. While it is set, a halt is ignored; it is dropped once
    // the answer is out.
    ipcServerRequest *request;
    // The place among the session's probes in flight, held for as long as this reference is; null
    // without a request.
    pbObj *slot;
    // Written under the monitor by the halt function and acted on later by the process.
    bool extHalt;
    pbSignal *extEnd;
    // Null until the end state sets it, and not replaced afterwards.
    struct miscProbeTlsResult *extResult;
    State state;
    // An absolute time rather than a duration, so name lookup and handshake draw on one shared
    // budget.
    PB_INT deadline;
    // Filled in by the tls state; the end state hands it over to extResult and leaves null here.
    struct miscProbeTlsResult *intResult;
    inStack *intInStack;
    cryX509Stack *intCryX509Stack;
    insStack *intInsStack;
    inDnsQueryAddresses *intDnsQuery;
    // Comes from the options, from the host text or from the name query, whichever applies.
    inAddress *intRemoteAddress;
    insTlsChannel *intTlsChannel;
};

namespace {

using Imp = misc___ProbeTlsImp;

// Fields may still be null here, for instance the query when the options gave an address, or the
// request of a probe started directly.
void probeTlsImpFree(pbObj *obj)
{
    auto *imp = (Imp *)obj;
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->timer, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->fixOptions, nullptr);
    pb::replace(&imp->request, nullptr);
    pb::replace(&imp->slot, nullptr);
    pb::replace(&imp->extEnd, nullptr);
    pb::replace(&imp->extResult, nullptr);
    pb::replace(&imp->intResult, nullptr);
    pb::replace(&imp->intInStack, nullptr);
    pb::replace(&imp->intCryX509Stack, nullptr);
    pb::replace(&imp->intInsStack, nullptr);
    pb::replace(&imp->intDnsQuery, nullptr);
    pb::replace(&imp->intRemoteAddress, nullptr);
    pb::replace(&imp->intTlsChannel, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC___PROBE_TLS_IMP, misc___ProbeTlsImp, misc___ProbeTlsImp, probeTlsImpFree, nullptr, nullptr);

namespace {

void notable(Imp *imp, const char *text)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, text, -1);
}

pb::Ref<trAnchor> childAnchor(Imp *imp) { return pb::adopt(trAnchorCreate(imp->trs, kChildAnchorFlags)); }

/* Whether the time limit has passed; if not, the timer wakes the probe when it does (a timer that
   fired a little early is set again). */
bool overdue(Imp *imp)
{
    // Example: with a deadline of 10000 and the clock at 9990, the timer is set for 10 more
    // milliseconds and the probe keeps waiting. Woken at 10000, it finds 0 left and reports the
    // limit as reached.
    const PB_INT left = imp->deadline - pbTimestamp();
    if (left <= 0) return true;
    pbTimerSchedule(imp->timer, left);
    return false;
}

/* A remote port, or the end when there is none. */
bool hasPort(Imp *imp)
{
    // Tested before any query or connection starts, so a missing port costs no network traffic.
    const PB_INT port = miscProbeTlsOptionsRemotePort(imp->fixOptions);
    if (port == -1) {
        notable(imp, "[misc___ProbeTlsImpStateNull()] remotePort: IN_TCP_PORT_INVALID");
        return false;
    }
    trStreamTextFormatCstr(imp->trs, "[misc___ProbeTlsImpStateNull()] remotePort: %i", -1, port);
    return true;
}

// Sets up the three stacks and then picks the shortest way to a remote address. It never waits: it
// goes on to a query, to the connection or to the end.
State stateNull(Imp *imp)
{
    PB_ASSERT(!imp->intInStack);
    PB_ASSERT(!imp->intCryX509Stack);
    PB_ASSERT(!imp->intInsStack);
    auto inOptions = pb::adopt(miscProbeTlsOptionsInOptions(imp->fixOptions));
    imp->intInStack = inStackCreate(inOptions.get(), childAnchor(imp).get());
    auto cryOptions = pb::adopt(miscProbeTlsOptionsCryX509StackOptions(imp->fixOptions));
    imp->intCryX509Stack = cryX509StackCreate(cryOptions.get(), childAnchor(imp).get());
    auto insOptions = pb::adopt(miscProbeTlsOptionsInsStackOptions(imp->fixOptions));
    // The certificate stack has to exist before the TLS stack, whose options carry it. This makes
    // the TLS stack use the probe's own one.
    insStackOptionsSetCryX509Stack(insOptions.ptr(), imp->intCryX509Stack);
    imp->intInsStack = insStackCreate(insOptions.get(), childAnchor(imp).get());

    // An address takes precedence over a host: when both are set, nothing is looked up. The host
    // still serves as the server name in stateConnect.
    if (auto address = pb::adopt(miscProbeTlsOptionsRemoteInAddress(imp->fixOptions))) {
        trStreamTextFormatCstr(imp->trs, "[misc___ProbeTlsImpStateNull()] remoteInAddress: %o", -1,
                               inAddressObj(address.get()));
        if (!hasPort(imp)) return State::END;
        imp->intRemoteAddress = address.release();
        return State::CONNECT;
    }
    if (auto host = pb::adopt(miscProbeTlsOptionsRemoteHost(imp->fixOptions))) {
        trStreamTextFormatCstr(imp->trs, "[misc___ProbeTlsImpStateNull()] remoteHost: %s", -1, host.get());
        if (!hasPort(imp)) return State::END;
        // A host text that already yields an address needs no query and skips the dns state.
        if (auto address = pb::adopt(inAddressTryCreateFromHost(host.get()))) {
            imp->intRemoteAddress = address.release();
            return State::CONNECT;
        }
        imp->intDnsQuery = inDnsQueryAddressesCreate(imp->intInStack, host.get(), childAnchor(imp).get());
        return State::DNS;
    }
    notable(imp, "[misc___ProbeTlsImpStateNull()] remoteInAddress/remoteHost: null");
    return State::END;
}

// Runs once per wake-up until the query has ended. Returning State::DNS means keep waiting.
State stateDns(Imp *imp)
{
    PB_ASSERT(imp->intDnsQuery);
    PB_ASSERT(!imp->intRemoteAddress);
    if (!inDnsQueryAddressesEnd(imp->intDnsQuery)) {
        if (overdue(imp)) {
            notable(imp, "[misc___ProbeTlsImpStateDns()] time limit reached");
            return State::END;
        }
        // Reached only with time left, and overdue has just set the timer, so either the query's
        // end or the deadline wakes the probe.
        inDnsQueryAddressesEndAddSignalable(imp->intDnsQuery, imp->signalable);
        return State::DNS;
    }
    // The query must not wake the process any more once the probe has moved on.
    inDnsQueryAddressesEndDelSignalable(imp->intDnsQuery, imp->signalable);
    if (inDnsQueryAddressesError(imp->intDnsQuery)) {
        notable(imp, "[misc___ProbeTlsImpStateDns()] inDnsQueryAddressesError(): true");
        return State::END;
    }
    // A query can end without an error and still offer no usable address, so null is checked
    // separately.
    imp->intRemoteAddress = inDnsQueryAddressesBestAddress(imp->intDnsQuery);
    if (!imp->intRemoteAddress) {
        notable(imp, "[misc___ProbeTlsImpStateDns()] inDnsQueryAddressesBestAddress(): null");
        return State::END;
    }
    return State::CONNECT;
}

State stateConnect(Imp *imp)
{
    PB_ASSERT(imp->intRemoteAddress);
    PB_ASSERT(!imp->intTlsChannel);
    // Stays null, and the channel gets no policy, unless there is a host that passes as a domain
    // name. The TLS server name extension carries DNS names only, not numeric addresses.
    pb::Ref<insPolicy> policy;
    auto host = pb::adopt(miscProbeTlsOptionsRemoteHost(imp->fixOptions));
    if (host && inDnsIdnaDomainNameOk(host.get())) {
        policy = pb::adopt(insPolicyCreate());
        insPolicySetSniServerName(policy.ptr(), host.get());
    }
    // The port is valid here, since stateNull goes to the end when it is -1.
    auto remote = pb::adopt(
        inTcpAddressCreate(imp->intRemoteAddress, miscProbeTlsOptionsRemotePort(imp->fixOptions)));
    imp->intTlsChannel = insTlsChannelTryCreate(imp->intInsStack, policy.get(), imp->intInStack, nullptr, nullptr,
                                                nullptr, -1, remote.get(), 0, childAnchor(imp).get());
    if (!imp->intTlsChannel) {
        // The text names the dns state, as the probe's trace always did.
        notable(imp, "[misc___ProbeTlsImpStateDns()] insTlsChannelTryCreate(): null");
        return State::END;
    }
    return State::TLS;
}

// Waits until the channel is active or ended, then takes whatever the peer presented. Success,
// failure and time limit all share the code below the wait.
State stateTls(Imp *imp)
{
    PB_ASSERT(imp->intTlsChannel);
    insTlsChannel *channel = imp->intTlsChannel;
    // Both are read once, so the decisions below rest on the same values even if the channel moves
    // on meanwhile.
    const bool active = insTlsChannelActive(channel), ended = insTlsChannelEnd(channel);
    if (!active && !ended) {
        if (!overdue(imp)) {
            // Success shows through active and failure through error, so the probe registers for
            // both.
            insTlsChannelActiveAddSignalable(channel, imp->signalable);
            insTlsChannelErrorAddSignalable(channel, imp->signalable);
            return State::TLS;
        }
        // What the handshake got so far is taken, as after a failure.
        notable(imp, "[misc___ProbeTlsImpStateTls()] time limit reached");
    }
    insTlsChannelActiveDelSignalable(channel, imp->signalable);
    insTlsChannelErrorDelSignalable(channel, imp->signalable);
    if (active) trStreamTextCstr(imp->trs, "[misc___ProbeTlsImpStateTls()] insTlsChannelActive(): true", -1);
    if (insTlsChannelError(channel)) notable(imp, "[misc___ProbeTlsImpStateTls()] insTlsChannelError(): true");
    // Taken even when the handshake failed, because the peer may have sent its certificate before
    // that. Without one, the result simply stays without it.
    if (auto certificate = pb::adopt(insTlsChannelPeerCertificate(channel))) {
        miscProbeTlsResultSetPeerCertificate(&imp->intResult, certificate.get());
        trStreamTextCstr(imp->trs, "[misc___ProbeTlsImpStateTls()] insTlsChannelHasPeerCertificate(): true", -1);
    }
    if (auto chain = pb::adopt(insTlsChannelPeerCertificateChain(channel)))
        miscProbeTlsResultSetPeerChain(&imp->intResult, chain.get());
    return State::END;
}

// Publishes the result exactly once. Everything here happens under the monitor, so a caller asking
// for the result sees either nothing or the finished one.
State stateEnd(Imp *imp)
{
    // A repeated run finds the result published and must not trace, signal or answer again.
    if (imp->extResult) return State::END;
    PB_ASSERT(imp->intResult);
    trStreamTextCstr(imp->trs, "[misc___ProbeTlsImpStateEnd()]", -1);
    // Nothing it waited on may schedule it any more.
    if (imp->intDnsQuery) inDnsQueryAddressesEndDelSignalable(imp->intDnsQuery, imp->signalable);
    // A state that gave up at the time limit may have left its registration in place, and this
    // removes it.
    if (imp->intTlsChannel) {
        insTlsChannelActiveDelSignalable(imp->intTlsChannel, imp->signalable);
        insTlsChannelErrorDelSignalable(imp->intTlsChannel, imp->signalable);
    }
    pbTimerUnschedule(imp->timer);
    // The reference moves without a retain, so the source has to be cleared or freeing the object
    // would release it twice.
    imp->extResult = imp->intResult;
    imp->intResult = nullptr;
    // Asserted only after extResult is set, so whoever sees the end also gets a result.
    pbSignalAssert(imp->extEnd);
    // One store form serves both the trace property and the answer to the request.
    auto store = pb::adopt(miscProbeTlsResultStore(imp->extResult));
    trStreamSetPropertyCstrStore(imp->trs, "miscProbeTlsResult", -1, store.get());
    if (imp->request) {
        ipc___FunctionRespondStore(imp->request, store.get());
        pb::replace(&imp->request, nullptr);
    }
    // The session's place goes back once the answer is out.
    pb::replace(&imp->slot, nullptr);
    // From here on the process function returns at its first check, even if a wake-up was already
    // under way.
    pbProcessHalt(imp->process);
    return State::END;
}

constexpr pb::states::Row<State, Imp> kStates[] = {
    {State::NUL, "misc___ProbeTlsImpStateNull", stateNull},
    {State::DNS, "misc___ProbeTlsImpStateDns", stateDns},
    {State::CONNECT, "misc___ProbeTlsImpStateConnect", stateConnect},
    {State::TLS, "misc___ProbeTlsImpStateTls", stateTls},
    {State::END, "misc___ProbeTlsImpStateEnd", stateEnd},
};
// Rows and enum values have to stay in the same order; a new state needs an entry in both.
static_assert(pb::states::ordered(kStates));

void traceState(Imp *imp, const char *line) { trStreamTextCstr(imp->trs, line, -1); }

void misc___ProbeTlsImpProcessFunc(pbObj *argument)
{
    // Holds the object for the whole run, as its last outside reference may go meanwhile. Declared
    // before the guard, it is destroyed after it, so the monitor is released before it can be
    // freed.
    auto imp = pb::retain(misc___ProbeTlsImpFrom(argument));
    pb::MonitorGuard guard(imp->monitor);
    if (pbProcessHalted(imp->process)) return;
    // A halt counts only without a request and before the end. The probe then stops with extResult
    // still null and the end signal not asserted.
    if (imp->extHalt && !imp->request && !pbSignalAsserted(imp->extEnd)) {
        trStreamTextCstr(imp->trs, "[misc___ProbeTlsImpProcessFunc()] extHalt = true", -1);
        pbTimerUnschedule(imp->timer);
        pb::replace(&imp->slot, nullptr);
        pbProcessHalt(imp->process);
        return;
    }
    // The state is passed by address, so the next wake-up resumes where this run stopped.
    pb::states::run(kStates, traceState, imp.get(), &imp->state);
}

// Shared by both ways of creating a probe; request and slot are null for one started directly. The
// object takes its own references, so the caller keeps and releases its own.
pb::Ref<Imp> create(struct miscProbeTlsOptions *options, trStream *trs, ipcServerRequest *request, pbObj *slot)
{
    PB_ASSERT(options);
    PB_ASSERT(trs);
    auto imp = pb::adopt(misc___ProbeTlsImpCreateObj());
    imp->trs = trStreamRetain(trs);
    trStreamSetConfiguration(trs, pb::adopt(miscProbeTlsOptionsStore(options, PB_TRUE, PB_FALSE)).get());
    // Comes before the signalable and the timer, since both are made to wake this process.
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, misc___ProbeTlsImpProcessFunc,
                                      misc___ProbeTlsImpObj(imp.get()), "misc___ProbeTlsImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->timer = pbTimerCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->fixOptions = miscProbeTlsOptionsRetain(options);
    if (request) imp->request = ipcServerRequestRetain(request);
    if (slot) imp->slot = pbObjRetain(slot);
    imp->extEnd = pbSignalCreate();
    imp->state = State::NUL;
    const PB_INT limit = timeLimit.load();
    // Example: with a limit of 30000 and a lookup that took 20000, the handshake has 10000 left.
    imp->deadline = pbTimestamp() + limit;
    imp->intResult = miscProbeTlsResultCreate();
    // Must come last: the process may start on another thread at once and expects every field
    // above to be set.
    pbProcessSchedule(imp->process);
    return imp;
}

}  // namespace

extern "C" {

misc___ProbeTlsImp *misc___ProbeTlsImpCreate(struct miscProbeTlsOptions *options, trStream *trs)
{
    return create(options, trs, nullptr, nullptr).release();
}

misc___ProbeTlsImp *misc___ProbeTlsImpTryCreateWithIpcServerRequest(ipcServerRequest *request)
{
    PB_ASSERT(request);
    auto trs = pb::adopt(trStreamCreateCstr("MISC_PROBE_TLS", -1));
    // Linked to the request before the payload is decoded, so that a refusal is traced under the
    // request as well.
    ipcServerRequestTraceCompleteAnchor(request, pb::adopt(trAnchorCreate(trs.get(), kRequestAnchorFlags)).get());
    auto options = pb::adopt(misc___ProbeTlsOptionsTryDecodePayload(pb::adopt(ipcServerRequestPayload(request)).get()));
    if (!options) {
        trStreamSetNotable(trs.get());
        trStreamTextCstr(trs.get(), "[misc___ProbeTlsImpTryCreateWithIpcServerRequest()] payload malformed", -1);
        return nullptr;
    }
    // Taken only after the payload has decoded, so a malformed request uses up no place. The probe
    // retains the slot, and the local reference goes at return.
    auto slot = pb::adopt(misc___ProbeTlsIpcTrySlot(request, trs.get()));
    if (!slot) return nullptr;
    return create(options.get(), trs.get(), request, slot.get()).release();
}

// Returns without waiting for the probe to stop: it sets the flag and wakes the process, which
// does the stopping itself. A call after the end has no effect.
void misc___ProbeTlsImpHalt(misc___ProbeTlsImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    imp->extHalt = true;
    pbProcessSchedule(imp->process);
}

trStream *misc___ProbeTlsImpTrStream(misc___ProbeTlsImp *imp)
{
    PB_ASSERT(imp);
    // The stream is set once at creation, so no monitor is needed; the caller releases the
    // reference.
    return trStreamRetain(imp->trs);
}

struct miscProbeTlsOptions *misc___ProbeTlsImpOptions(misc___ProbeTlsImp *imp)
{
    PB_ASSERT(imp);
    return miscProbeTlsOptionsRetain(imp->fixOptions);
}

PB_BOOL misc___ProbeTlsImpEnd(misc___ProbeTlsImp *imp)
{
    PB_ASSERT(imp);
    // Reads the signal alone, without the monitor, so it does not wait for a running state.
    return pbSignalAsserted(imp->extEnd);
}

void misc___ProbeTlsImpEndAddSignalable(misc___ProbeTlsImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pbSignalAddSignalable(imp->extEnd, signalable);
}

void misc___ProbeTlsImpEndDelSignalable(misc___ProbeTlsImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pbSignalDelSignalable(imp->extEnd, signalable);
}

struct miscProbeTlsResult *misc___ProbeTlsImpResult(misc___ProbeTlsImp *imp)
{
    PB_ASSERT(imp);
    // The end state writes extResult under this monitor, so the test and the retain cannot overlap
    // with it. The caller owns the returned reference.
    pb::MonitorGuard guard(imp->monitor);
    return imp->extResult ? miscProbeTlsResultRetain(imp->extResult) : nullptr;
}

void misc___ProbeTlsSetTimeLimit(PB_INT milliseconds)
{
    PB_ASSERT(milliseconds >= 0);
    // Zero restores the default. Probes already created keep their deadline; only later ones use
    // the new limit.
    timeLimit.store(milliseconds ? milliseconds : MISC___PROBE_TLS_TIME_LIMIT_MS);
}

}  // extern "C"
