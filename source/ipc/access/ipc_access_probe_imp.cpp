/* The access probe's implementation: a process on the low-priority domain that steps through the
   states of pb_states.h under the probe's monitor. Null builds the TLS stacks and orders the local
   addresses; InStack binds an IP stack to the next one; ClientSessionAddress and
   ClientSessionHost each make one attempt from it; End and Error are final. An attempt that is
   neither active nor failed when its time limit passes counts as failed: a silent address would
   otherwise hold the probe for the kernel's SYN retries, per local address. A session counts as
   active only once the server has answered one "ipcVersion" on it: over TLS 1.3 the client's side
   of the handshake ends before the server has checked the client's certificate, so a refused
   client would otherwise be reported as a working access. */
#include "ipc/access/ipc_access_probe.h"
#include "ipc/access/ipc_access_probe_private.h"

#include <atomic>

#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "in/nw/in_nw_util_internal.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_options.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/client/ipc_client_request.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_priority_map.h"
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

// Steps a state machine each time the process wakes, be it from the first scheduling, a session or
// request signal, or the timer. The process function takes the monitor and resumes at the stored
// state, and the state functions hand their work on through the implementation's fields. After the
// null state, the IP stack state and the two session states form a cycle that runs once per local
// address until a session is confirmed or no address is left. Both final states assert the end
// signal and halt the process; a halt from outside asserts nothing and turns later wakeups away.
enum class State : PB_INT { NUL, IN_STACK, CLIENT_SESSION_ADDRESS, CLIENT_SESSION_HOST, END, ERROR };

constexpr PB_INT kChildAnchorFlags = 9;

// Shared by all probes and atomic, since it can be stored while a probe's process reads it. An
// attempt fixes its deadline when it starts, so a new value counts from the next attempt on.
std::atomic<PB_INT> attemptTimeLimit{IPC___ACCESS_PROBE_ATTEMPT_TIME_LIMIT_MS};

}  // namespace

// The fields starting with "int" belong to the state functions, which run with the monitor held;
// those starting with "ext" are what the accessors hand out. The two signals are set once at
// creation and stay until the free, so they are read without the monitor, whereas extClientSession
// is filled in later and needs it.
struct ipc___AccessProbeImp {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbSignalable *signalable;
    pbTimer *timer;
    pbMonitor *monitor;
    ipcAccess *access;
    pbSignal *extEndSignal;
    pbSignal *extErrorSignal;
    ipcClientSession *extClientSession;
    State state;
    pbString *intAccessHost;
    inAddress *intAccessAddress;
    cryX509Stack *intCryX509Stack;
    // Null unless the transport is TLS; startAttempt then sets no TLS stack in the client options.
    insStack *intInsStack;
    // Local addresses not tried yet; each pass through the IP stack state takes one away.
    pbVector *intRemainingUnicastAddresses;
    // Set together with intInStack and cleared together by dropLocalAddress.
    inAddress *intInAddress;
    inStack *intInStack;
    // Null between attempts. The session states tell by it whether to start an attempt or to look
    // after the one under way.
    ipcClientSession *intClientSession;
    ipcClientRequest *intConfirmRequest;
    PB_INT intAttemptDeadline;
};

namespace {

using Imp = ipc___AccessProbeImp;

// Can run from any state, so fields whose state was never reached are still null. It gives up the
// probe's own reference to the confirmed session too; a caller keeps the session only by a
// reference of its own.
void accessProbeImpFree(pbObj *obj)
{
    auto *imp = (Imp *)obj;
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->timer, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->access, nullptr);
    pb::replace(&imp->extEndSignal, nullptr);
    pb::replace(&imp->extErrorSignal, nullptr);
    pb::replace(&imp->extClientSession, nullptr);
    pb::replace(&imp->intAccessHost, nullptr);
    pb::replace(&imp->intAccessAddress, nullptr);
    pb::replace(&imp->intCryX509Stack, nullptr);
    pb::replace(&imp->intInsStack, nullptr);
    pb::replace(&imp->intRemainingUnicastAddresses, nullptr);
    pb::replace(&imp->intInAddress, nullptr);
    pb::replace(&imp->intInStack, nullptr);
    pb::replace(&imp->intClientSession, nullptr);
    pb::replace(&imp->intConfirmRequest, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___ACCESS_PROBE_IMP, ipc___AccessProbeImp, ipc___AccessProbeImp, accessProbeImpFree, nullptr,
               nullptr);

namespace {

void notable(Imp *imp, const char *text)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, text, -1);
}

// The returned temporary lives to the end of the calling expression, long enough for the create
// call that takes the anchor, and is then released.
pb::Ref<trAnchor> childAnchor(Imp *imp) { return pb::adopt(trAnchorCreate(imp->trs, kChildAnchorFlags)); }

/* The X.509 stack that presents the client identity and trusts the server certificate alone, and
   the TLS stack over it; false with the missing part traced. */
bool buildTlsStacks(Imp *imp)
{
    // These fields own their stacks, so overwriting one that is set would leak it; the null state
    // calls this once.
    PB_ASSERT(!imp->intCryX509Stack);
    PB_ASSERT(!imp->intInsStack);
    auto options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(options.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetTrustMode(options.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    auto certificate = pb::adopt(ipcAccessClientCertificate(imp->access));
    // The parts are checked one by one and the first gap ends the probe: an access without key and
    // server certificate traces only the missing key.
    if (!certificate) {
        notable(imp, "[ipc___AccessProbeImpStateNull()] ipcAccessHasClientCertificate(): false");
        return false;
    }
    auto key = pb::adopt(ipcAccessClientPrivateKey(imp->access));
    if (!key) {
        notable(imp, "[ipc___AccessProbeImpStateNull()] ipcAccessHasPrivateKey(): false");
        return false;
    }
    auto identity = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetCertificate(identity.ptr(), certificate.get());
    cryX509IdentitySetPrivateKey(identity.ptr(), key.get());
    cryX509StackOptionsSetIdentity(options.ptr(), identity.get());
    auto server = pb::adopt(ipcAccessServerCertificate(imp->access));
    if (!server) {
        notable(imp, "[ipc___AccessProbeImpStateNull()] ipcAccessHasServerCertificate(): false");
        return false;
    }
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), server.get());
    cryX509StackOptionsSetTrustedCertificates(options.ptr(), trusted.get());
    imp->intCryX509Stack = cryX509StackCreate(options.get(), childAnchor(imp).get());
    // The server is trusted for being the pinned certificate, not for its subject names.
    auto insOptions = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509Stack(insOptions.ptr(), imp->intCryX509Stack);
    insStackOptionsSetCertificateFlags(insOptions.ptr(), INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS);
    imp->intInsStack = insStackCreate(insOptions.get(), childAnchor(imp).get());
    return true;
}

/* Highest priority first: the bits shared with the access's address, and 1000 more for the same
   IP version; ties in descending address order. */
pb::Ref<pbVector> localAddressesByPreference(pbVector *addresses, inAddress *target)
{
    auto map = pb::adopt(pbPriorityMapCreate());
    for (PB_INT i = 0; i < pbVectorLength(addresses); i++) {
        auto local = pb::adopt(inAddressFrom(pbVectorObjAt(addresses, i)));
        PB_INT priority = inAddressMatchingBits(local.get(), target);
        // No address has more than 128 bits, so 1000 outweighs any match: a local address of the
        // same version sharing 24 bits gets 1024, one of the other version stays at 128 or below.
        if (inAddressVersion(local.get()) == inAddressVersion(target)) priority += 1000;
        pbPriorityMapSet(map.ptr(), priority, inAddressObj(local.get()));
    }
    auto ordered = pb::adopt(pbPriorityMapValuesVector(map.get()));
    pbVectorReverse(ordered.ptr());
    return ordered;
}

// Checks the access before any network work and gathers the local addresses once, so an address
// the machine gains during the probe is not tried.
State stateNull(Imp *imp)
{
    imp->intAccessHost = ipcAccessHost(imp->access);
    imp->intAccessAddress = ipcAccessAddress(imp->access);
    // Either one is enough: the address state passes over a missing address, the host state over a
    // missing host.
    if (!imp->intAccessHost && !imp->intAccessAddress) {
        notable(imp, "[ipc___AccessProbeImpStateNull()] Access has neither host nor address.");
        return State::ERROR;
    }
    // Client options need a transport, and none is assumed for an access without one.
    if (!ipcAccessHasTransport(imp->access)) {
        notable(imp, "[ipc___AccessProbeImpStateNull()] ipcAccessHasTransport(): false");
        return State::ERROR;
    }
    // Built once and shared by all attempts, unlike the IP stack, which is made anew for each
    // local address.
    if (ipcAccessTransport(imp->access) == IPC_TRANSPORT_TLS && !buildTlsStacks(imp)) return State::ERROR;
    auto addresses = pb::adopt(in___NwUtilGatherLayer3UnicastAddressesVector());
    // Without a target address there is nothing to compare with, and the gathered order stands.
    // The sorted vector is complete before the assignment releases the one it was made from.
    if (imp->intAccessAddress) addresses = localAddressesByPreference(addresses.get(), imp->intAccessAddress);
    imp->intRemainingUnicastAddresses = addresses.release();
    return State::IN_STACK;
}

// Moves on to the next local address. The cycle comes back here only through dropLocalAddress,
// which is why both assertions hold.
State stateInStack(Imp *imp)
{
    PB_ASSERT(!imp->intInAddress);
    PB_ASSERT(!imp->intInStack);
    // This is also the way out for a machine without any unicast address, on the first pass.
    if (pbVectorLength(imp->intRemainingUnicastAddresses) == 0) {
        notable(imp, "[ipc___AccessProbeImpStateInStack()] Local unicast addresses exhausted.");
        return State::ERROR;
    }
    // Taking the address out before it is tried makes the cycle finite: three local addresses give
    // at most three passes and six attempts.
    imp->intInAddress = inAddressFrom(pbVectorUnshift(&imp->intRemainingUnicastAddresses));
    trStreamTextFormatCstr(imp->trs, "[ipc___AccessProbeImpStateInStack()] inAddress: %o", -1,
                           inAddressObj(imp->intInAddress));
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetAddress(options.ptr(), imp->intInAddress);
    imp->intInStack = inStackCreate(options.get(), childAnchor(imp).get());
    return State::CLIENT_SESSION_ADDRESS;
}

// Starts a session towards the given host from the current local address and returns without
// waiting. Later wakeups of the process find intClientSession set and go to attemptProgress.
void startAttempt(Imp *imp, pbString *host)
{
    PB_ASSERT(!imp->intClientSession);
    auto options = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetTransport(options.ptr(), ipcAccessTransport(imp->access));
    ipcClientOptionsSetInStack(options.ptr(), imp->intInStack);
    if (imp->intInsStack) ipcClientOptionsSetInsStack(options.ptr(), imp->intInsStack);
    ipcClientOptionsSetHost(options.ptr(), host);
    if (ipcAccessHasPort(imp->access)) ipcClientOptionsSetPort(options.ptr(), ipcAccessPort(imp->access));
    auto client = pb::adopt(ipcClientCreate(options.get(), childAnchor(imp).get()));
    imp->intClientSession = ipcClientSessionCreate(client.get(), childAnchor(imp).get());
    // Both registrations are undone when the attempt is decided, so that a finished session no
    // longer wakes the process.
    ipcClientSessionActiveAddSignalable(imp->intClientSession, imp->signalable);
    ipcClientSessionErrorAddSignalable(imp->intClientSession, imp->signalable);
    // The deadline is kept beside the timer because signals wake the process as well: with a limit
    // of 5000, a wakeup after 1200 leaves 3800 to schedule.
    imp->intAttemptDeadline = pbTimestamp() + attemptTimeLimit.load();
    pbTimerSchedule(imp->timer, attemptTimeLimit.load());
}

// Does nothing when the session failed before it became active, as no request exists then.
void dropConfirmRequest(Imp *imp)
{
    if (!imp->intConfirmRequest) return;
    ipcClientRequestEndDelSignalable(imp->intConfirmRequest, imp->signalable);
    pb::replace(&imp->intConfirmRequest, nullptr);
}

// Expects a session under way and leaves the field null, so that the next session state starts a
// new attempt. Without the unscheduling, this attempt's timer could still wake the process during
// the next one.
void dropAttempt(Imp *imp)
{
    dropConfirmRequest(imp);
    ipcClientSessionActiveDelSignalable(imp->intClientSession, imp->signalable);
    ipcClientSessionErrorDelSignalable(imp->intClientSession, imp->signalable);
    pbTimerUnschedule(imp->timer);
    pb::replace(&imp->intClientSession, nullptr);
}

/* Whether the server has answered the confirming request with success; starts it on the first
   call. A failed request leaves the session's failure to decide the attempt. */
bool confirmed(Imp *imp)
{
    // The field also marks the request as sent, so repeated wakeups do not send another;
    // dropConfirmRequest clears it for the next attempt.
    if (!imp->intConfirmRequest) {
        imp->intConfirmRequest = ipcClientRequestCreateCstr(imp->intClientSession, "ipcVersion", -1, nullptr,
                                                            childAnchor(imp).get());
        ipcClientRequestEndAddSignalable(imp->intConfirmRequest, imp->signalable);
    }
    // False both while the answer is outstanding and after a failure; confirmFailed tells the two
    // apart.
    return ipcClientRequestEnd(imp->intConfirmRequest) && !ipcClientRequestError(imp->intConfirmRequest);
}

// A request that ended with an error fails the attempt at once, without waiting for the session's
// own error or the time limit. No request yet counts as not failed.
bool confirmFailed(Imp *imp)
{
    return imp->intConfirmRequest && ipcClientRequestError(imp->intConfirmRequest);
}

// Has to precede each return to the IP stack state, which asserts that both fields are null.
void dropLocalAddress(Imp *imp)
{
    pb::replace(&imp->intInAddress, nullptr);
    pb::replace(&imp->intInStack, nullptr);
}

/* The attempt under way: End once active, the state after a failure or a time limit reached, or
   the same state to wait on. */
State attemptProgress(Imp *imp, State self, State afterFailure, const char *overdueText)
{
    ipcClientSession *session = imp->intClientSession;
    // The order of the tests matters: confirmed() sends the request on its first call, so it must
    // be reached only with an active session that has no error.
    if (ipcClientSessionActive(session) && !ipcClientSessionError(session) && confirmed(imp)) {
        dropConfirmRequest(imp);
        ipcClientSessionActiveDelSignalable(session, imp->signalable);
        ipcClientSessionErrorDelSignalable(session, imp->signalable);
        pbTimerUnschedule(imp->timer);
        // The reference moves without a retain, and clearing the old field leaves a single owner,
        // so the free releases it once.
        imp->extClientSession = imp->intClientSession;
        imp->intClientSession = nullptr;
        return State::END;
    }
    if (!ipcClientSessionError(session) && !confirmFailed(imp)) {
        // One limit covers both connecting and confirming: if the session becomes active after
        // 4900 of 5000 ms, the server has 100 ms left to answer.
        const PB_INT left = imp->intAttemptDeadline - pbTimestamp();
        if (left > 0) {
            // A timer that fired a little early is set again.
            pbTimerSchedule(imp->timer, left);
            return self;
        }
        // Only an overdue attempt gets this text; a failed session or request goes straight to the
        // cleanup.
        notable(imp, overdueText);
    }
    dropAttempt(imp);
    // After a failed address attempt the local address and its IP stack stay, since the host
    // attempt uses them next.
    if (afterFailure == State::IN_STACK) dropLocalAddress(imp);
    return afterFailure;
}

State stateClientSessionAddress(Imp *imp)
{
    if (imp->intClientSession)
        return attemptProgress(imp, State::CLIENT_SESSION_ADDRESS, State::CLIENT_SESSION_HOST,
                               "[ipc___AccessProbeImpStateClientSessionAddress()] time limit reached");
    // A local address cannot reach a target of the other IP version, so such a pair is passed over
    // without spending a time limit on it.
    if (!imp->intAccessAddress || inAddressVersion(imp->intAccessAddress) != inAddressVersion(imp->intInAddress))
        return State::CLIENT_SESSION_HOST;
    startAttempt(imp, pb::adopt(inAddressToString(imp->intAccessAddress)).get());
    return State::CLIENT_SESSION_ADDRESS;
}

// Makes the second attempt from the same local address. A host name has no IP version to compare,
// so there is no check like the one for the address.
State stateClientSessionHost(Imp *imp)
{
    if (imp->intClientSession)
        return attemptProgress(imp, State::CLIENT_SESSION_HOST, State::IN_STACK,
                               "[ipc___AccessProbeImpStateClientSessionHost()] time limit reached");
    if (!imp->intAccessHost) {
        // With no attempt made, attemptProgress does not run, so the local address has to be
        // dropped here.
        dropLocalAddress(imp);
        return State::IN_STACK;
    }
    startAttempt(imp, imp->intAccessHost);
    return State::CLIENT_SESSION_HOST;
}

// The session is already in extClientSession when the signal is asserted, so a caller woken by the
// end can fetch it.
State stateEnd(Imp *imp)
{
    // Lets a repeated call pass; the assertions below would reject a second report.
    if (pbProcessHalted(imp->process)) return State::END;
    PB_ASSERT(imp->extClientSession);
    PB_ASSERT(!pbSignalAsserted( imp->extEndSignal ));
    PB_ASSERT(!pbSignalAsserted( imp->extErrorSignal ));
    trStreamTextCstr(imp->trs, "[ipc___AccessProbeImpStateEnd()]", -1);
    pbSignalAssert(imp->extEndSignal);
    pbProcessHalt(imp->process);
    return State::END;
}

State stateError(Imp *imp)
{
    if (pbProcessHalted(imp->process)) return State::ERROR;
    PB_ASSERT(!imp->extClientSession);
    PB_ASSERT(!pbSignalAsserted( imp->extEndSignal ));
    PB_ASSERT(!pbSignalAsserted( imp->extErrorSignal ));
    notable(imp, "[ipc___AccessProbeImpStateError()]");
    // The end is asserted for a failure too, so a caller waiting for the end alone is woken in
    // either case.
    pbSignalAssert(imp->extEndSignal);
    pbSignalAssert(imp->extErrorSignal);
    pbProcessHalt(imp->process);
    return State::ERROR;
}

constexpr pb::states::Row<State, Imp> kStates[] = {
    {State::NUL, "ipc___AccessProbeImpStateNull", stateNull},
    {State::IN_STACK, "ipc___AccessProbeImpStateInStack", stateInStack},
    {State::CLIENT_SESSION_ADDRESS, "ipc___AccessProbeImpStateClientSessionAddress", stateClientSessionAddress},
    {State::CLIENT_SESSION_HOST, "ipc___AccessProbeImpStateClientSessionHost", stateClientSessionHost},
    {State::END, "ipc___AccessProbeImpStateEnd", stateEnd},
    {State::ERROR, "ipc___AccessProbeImpStateError", stateError},
};
// Keeps the rows in the order of the enumerators; a new state needs its row at the matching place.
static_assert(pb::states::ordered(kStates));

void traceState(Imp *imp, const char *line) { trStreamTextCstr(imp->trs, line, -1); }

void ipc___AccessProbeImpProcessFunc(pbObj *argument)
{
    // Held beyond the guard: a final state halts the process, which may drop its hold on the
    // object, while the guard still has to release the monitor. Being declared first, this
    // reference goes last.
    auto imp = pb::retain(ipc___AccessProbeImpFrom(argument));
    pb::MonitorGuard guard(imp->monitor);
    // A wakeup already scheduled can arrive after the halt; returning here keeps it from starting
    // another attempt.
    if (pbProcessHalted(imp->process)) return;
    pb::states::run(kStates, traceState, imp.get(), &imp->state);
}

}  // namespace

extern "C" {

ipc___AccessProbeImp *ipc___AccessProbeImpCreate(ipcAccess *acc, trAnchor *optionalAnchor)
{
    PB_ASSERT(acc);
    auto imp = pb::adopt(ipc___AccessProbeImpCreateObj());
    imp->trs = trStreamCreateCstr("IPC_ACCESS_PROBE", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, ipc___AccessProbeImpProcessFunc,
                                      ipc___AccessProbeImpObj(imp.get()), "ipc___AccessProbeImpProcessFunc");
    // The signalable and the timer wake the same process, so session signals and time limits
    // arrive in one function.
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->timer = pbTimerCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->access = ipcAccessRetain(acc);
    imp->extEndSignal = pbSignalCreate();
    imp->extErrorSignal = pbSignalCreate();
    imp->state = State::NUL;
    // Comes last because the process may run at once on another thread and needs the monitor, the
    // signals and the state in place.
    pbProcessSchedule(imp->process);
    return imp.release();
}

// Taking the monitor makes this wait for a step under way, after which no further step begins. A
// probe halted before its end asserts neither signal.
void ipc___AccessProbeImpHalt(ipc___AccessProbeImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    trStreamTextCstr(imp->trs, "[ipc___AccessProbeImpHalt()]", -1);
    pbTimerUnschedule(imp->timer);
    pbProcessHalt(imp->process);
}

void ipc___AccessProbeImpTraceCompleteAnchor(ipc___AccessProbeImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trs);
}

pbSignal *ipc___AccessProbeImpEndSignal(ipc___AccessProbeImp *imp)
{
    PB_ASSERT(imp);
    return imp->extEndSignal;
}

pbSignal *ipc___AccessProbeImpErrorSignal(ipc___AccessProbeImp *imp)
{
    PB_ASSERT(imp);
    return imp->extErrorSignal;
}

ipcClientSession *ipc___AccessProbeImpClientSession(ipc___AccessProbeImp *imp)
{
    PB_ASSERT(imp);
    // The process function sets the session under the same monitor, so the test and the retain see
    // one consistent value.
    pb::MonitorGuard guard(imp->monitor);
    return imp->extClientSession ? ipcClientSessionRetain(imp->extClientSession) : nullptr;
}

void ipc___AccessProbeSetAttemptTimeLimit(PB_INT milliseconds)
{
    PB_ASSERT(milliseconds >= 0);
    // Zero brings back the built-in limit instead of making each attempt overdue at once.
    attemptTimeLimit.store(milliseconds ? milliseconds : IPC___ACCESS_PROBE_ATTEMPT_TIME_LIMIT_MS);
}

}  // extern "C"
