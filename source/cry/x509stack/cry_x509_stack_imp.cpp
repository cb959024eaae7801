/* The X.509 stack's process: a state machine, stepped under the exclusive region until it rests,
   that takes the identity from the options, from generation or from the vault, and the trust from
   the options and the system's CA certificates, then commits both with a fresh OpenSSL store. The
   committed fields are what sessions are made of. */
#include "cry/x509stack/cry_x509_stack_private.h"

#include "cry/cry_private.h"
#include "cry/generate/cry_generate_certificate.h"
#include "cry/generate/cry_generate_rsa_key_pair.h"
#include "cry/vault/cry_vault.h"
#include "cry/vault/cry_vault_item.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509stack/cry_x509_system.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_states.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_version.h"
#include "tr/tr_stream.h"

namespace {

// Computes a stack's identity and trust in passes and publishes each result for new sessions. A
// pass leaves stateIdle with the last set options in intOptions, goes through one identity state
// and one trust state that fill the int fields, and ends in stateCommit, which moves them to the
// cnf fields. Callers on other threads meet the process at the region: readers enter it shared,
// while passes, new options and the halt enter it exclusively. Create runs the first pass itself;
// later ones follow from SetOptions, the generation timer or a watched signal.
enum class StackState : PB_INT {
    kIdle,
    kChooseIdentity,
    kIdentityFixed,
    kIdentityGenerate,
    kIdentityVault,
    kChooseTrust,
    kTrustFixed,
    kTrustSystem,
    kTrustSynchronized,
    kTrustIdentity,
    kCommit,
};

// Half of kGeneratedDays: 14 x 86,400,000 ms = 1,209,600,000 ms, so a certificate is replaced with
// about 14 of its 28 days left. Keep this shorter than the validity, or the stack would go on
// handing out an expired certificate until the timer fires.
constexpr PB_INT kRenewMilliseconds = 1209600000;  // 14 days
constexpr PB_INT kRetryMilliseconds = 3600000;     // an hour
constexpr PB_INT kGeneratedDays = 28;
constexpr PB_INT kGeneratedRsaBits = 2048;

}  // namespace

// After creation, options is written by SetOptions, the cnf fields by stateCommit and the int
// fields by the running pass. The struct owns a reference to each object it points to, and
// stackImpFree gives them back.
struct cry___X509StackImp {
    pbObj obj;
    trStream *traceStream;
    pbProcess *isProcess;
    // Put on the watch signals, so that a change of the vault or the system's certificates
    // schedules the process.
    pbSignalable *processSignalable;
    // Guards the fields that change after creation. The trace stream and the process are set once
    // in Create and are also used without it.
    pbRegion *region;
    pbSignal *updateSignal;
    struct cryX509StackOptions *options;

    // The committed group changes only inside the exclusive region, so a reader in the shared
    // region sees the result of one whole pass.
    struct cryX509StackOptions *cnfOptions;
    cryX509Identity *cnfIdentity;
    cryX509Certificates *cnfTrustedCertificates;
    cryX509Sans *cnfTrustedSans;
    X509_STORE *cnfOpensslX509Store;
    pbSignal *cnfIdentityChangedSignal;
    pbSignal *cnfTrustChangedSignal;

    StackState state;
    bool committedChange;  // in this run of the process: the commit changed what sessions get
    // Kept between passes, because stateIdle compares it with options to find out whether new ones
    // were set.
    struct cryX509StackOptions *intOptions;
    // Null between passes, like the two trust fields below: stateCommit moves the values out, and
    // the states that fill them assert that they are empty.
    cryX509Identity *intIdentity;
    cryX509Certificates *intTrustedCertificates;
    cryX509Sans *intTrustedSans;

    // Exists only while the generate mode is applied. A timer that is not scheduled means that a
    // new identity is due.
    pbTimer *generateTimer;
    cryX509Identity *generatedIdentity;
    // Null unless the applied identity mode is the vault; the system pair below follows the trust
    // mode in the same way.
    pbSignal *vaultSignal;
    pbSignalable *vaultSignalable;
    pbSignal *systemSignal;
    pbSignalable *systemSignalable;
};

namespace {

void stackImpFree(pbObj *obj)
{
    auto *imp = (cry___X509StackImp *)obj;
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->processSignalable, nullptr);
    pb::replace(&imp->region, nullptr);
    pb::replace(&imp->updateSignal, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->cnfOptions, nullptr);
    pb::replace(&imp->cnfIdentity, nullptr);
    pb::replace(&imp->cnfTrustedCertificates, nullptr);
    pb::replace(&imp->cnfTrustedSans, nullptr);
    // The store is an OpenSSL object and not a pb object, so its reference goes back through
    // OpenSSL's own free function.
    if (imp->cnfOpensslX509Store) X509_STORE_free(imp->cnfOpensslX509Store);
    pb::replace(&imp->cnfIdentityChangedSignal, nullptr);
    pb::replace(&imp->cnfTrustChangedSignal, nullptr);
    pb::replace(&imp->intOptions, nullptr);
    pb::replace(&imp->intIdentity, nullptr);
    pb::replace(&imp->intTrustedCertificates, nullptr);
    pb::replace(&imp->intTrustedSans, nullptr);
    pb::replace(&imp->generateTimer, nullptr);
    pb::replace(&imp->generatedIdentity, nullptr);
    pb::replace(&imp->vaultSignal, nullptr);
    pb::replace(&imp->vaultSignalable, nullptr);
    pb::replace(&imp->systemSignal, nullptr);
    pb::replace(&imp->systemSignalable, nullptr);
}

cry___X509StackImp *stackImpChecked(cry___X509StackImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

// A signal fires once, so a fresh one must take its place for the next change. Those registered on
// the old signal are woken, and later registrations land on the new one. The caller must hold the
// region exclusively, because the pointer is swapped.
void assertAndRenew(pbSignal **signal)
{
    pbSignalAssert(*signal);
    pb::replace(signal, pbSignalCreate());
}

/* The signal asserted by a signalable registered elsewhere, made anew once it fired: a new signal
   and signalable, the process signalable on the signal. True when made anew. */
bool renewWatch(cry___X509StackImp *imp, pbSignal **signal, pbSignalable **signalable)
{
    // A watch that has not fired is kept, so repeated passes do not pile up signals. A null
    // signal, as after dropWatch, counts as fired.
    if (*signal && !pbSignalAsserted(*signal)) return false;
    pb::replace(signal, pbSignalCreate());
    pb::replace(signalable, pbSignalableCreateWithSignal(*signal));
    pbSignalAddSignalable(*signal, imp->processSignalable);
    return true;
}

// Once the signal is null, watchFired reports false, so a source that the applied mode does not
// use can no longer start a pass.
void dropWatch(pbSignal **signal, pbSignalable **signalable)
{
    pb::replace(signal, nullptr);
    pb::replace(signalable, nullptr);
}

bool watchFired(pbSignal *signal) { return signal && pbSignalAsserted(signal); }

// Rests when nothing has changed and otherwise starts a pass. On the first call intOptions is
// still null, so a pass always follows.
StackState stateIdle(cry___X509StackImp *imp)
{
    // Options are compared by pointer here: a different object with equal contents still leads to
    // a full pass. A missing timer means that no generation is wanted, while an existing one that
    // is no longer scheduled has run out.
    if (imp->options == imp->intOptions && (!imp->generateTimer || pbTimerScheduled(imp->generateTimer)) &&
        !watchFired(imp->vaultSignal) && !watchFired(imp->systemSignal))
        return StackState::kIdle;
    // The contents are compared only to avoid rewriting the trace configuration when a timer or a
    // watch caused the pass. The private key is left out of the trace.
    if (cry::compareOptional(imp->options, imp->intOptions) != 0)
        trStreamSetConfiguration(imp->traceStream,
                                 pb::adopt(cryX509StackOptionsStore(imp->options, PB_FALSE, PB_FALSE)).get());
    pb::replace(&imp->intOptions, cryX509StackOptionsRetain(imp->options));
    return StackState::kChooseIdentity;
}

StackState stateChooseIdentity(cry___X509StackImp *imp)
{
    switch (cryX509StackOptionsIdentityMode(imp->intOptions)) {
        case CRY_X509_STACK_IDENTITY_MODE_GENERATE:
            return StackState::kIdentityGenerate;
        case CRY_X509_STACK_IDENTITY_MODE_VAULT:
            return StackState::kIdentityVault;
        default:
            return StackState::kIdentityFixed;
    }
}

// Drops what the other two modes keep, so that neither an old timer nor an old vault watch wakes
// the stack. A later return to generation then starts with a new key. The identity may be null.
StackState stateIdentityFixed(cry___X509StackImp *imp)
{
    PB_ASSERT(!imp->intIdentity);
    pb::replace(&imp->generateTimer, nullptr);
    pb::replace(&imp->generatedIdentity, nullptr);
    dropWatch(&imp->vaultSignal, &imp->vaultSignalable);
    imp->intIdentity = cryX509StackOptionsIdentity(imp->intOptions);
    return StackState::kChooseTrust;
}

/* A new RSA key and a self-signed certificate for it; null when either fails. */
cryX509Identity *generateIdentity()
{
    auto key = pb::adopt(cryTryGenerateRsaKeyPair(kGeneratedRsaBits));
    if (!key) return nullptr;
    auto name = pb::adopt(pbRuntimeVersionProductFriendlyName());
    auto certificate = pb::adopt(cryTryGenerateCertificate(key.get(), nullptr, name.get(), kGeneratedDays));
    if (!certificate) return nullptr;
    auto identity = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(identity.ptr(), key.get());
    cryX509IdentitySetCertificate(identity.ptr(), certificate.get());
    return identity.release();
}

// A pass with another cause, such as new options, finds the timer still scheduled and keeps the
// generated identity; a new key is made only when the timer is new or has run out.
StackState stateIdentityGenerate(cry___X509StackImp *imp)
{
    PB_ASSERT(!imp->intIdentity);
    dropWatch(&imp->vaultSignal, &imp->vaultSignalable);
    if (!imp->generateTimer) imp->generateTimer = pbTimerCreateWithProcess(imp->isProcess);
    // A timer just created is not scheduled either, so the first pass in this mode generates at
    // once. This happens inside the region, so other callers wait for the key.
    if (!pbTimerScheduled(imp->generateTimer)) {
        // A failure drops the identity until the retry: an expired one would be refused by peers.
        pb::replace(&imp->generatedIdentity, generateIdentity());
        // On success the next key is made after 14 days. On failure the stack has no identity for
        // an hour and then tries again.
        pbTimerSchedule(imp->generateTimer, imp->generatedIdentity ? kRenewMilliseconds : kRetryMilliseconds);
    }
    // The pass takes a second reference, since stateCommit moves intIdentity away while
    // generatedIdentity must last for later passes.
    imp->intIdentity = cry::retained(imp->generatedIdentity);
    return StackState::kChooseTrust;
}

// Watches the vault before reading it, so a change between the two steps fires the watch and
// brings another pass instead of being missed.
StackState stateIdentityVault(cry___X509StackImp *imp)
{
    PB_ASSERT(!imp->intIdentity);
    pb::replace(&imp->generateTimer, nullptr);
    pb::replace(&imp->generatedIdentity, nullptr);
    renewWatch(imp, &imp->vaultSignal, &imp->vaultSignalable);
    // The vault's update signal is renewed at each change, so the registration is made every pass.
    cryVaultUpdateAddSignalable(imp->vaultSignalable);
    auto identifier = pb::adopt(cryX509StackOptionsIdentityVaultIdentifier(imp->intOptions));
    // With no identifier set, or no item under it, the stack commits a null identity; the watch
    // brings a new attempt when the vault changes.
    auto item = identifier ? pb::adopt(cryVaultItemByIdentifier(identifier.get())) : nullptr;
    imp->intIdentity = item ? cryVaultItemIdentity(item.get()) : nullptr;
    return StackState::kChooseTrust;
}

StackState stateChooseTrust(cry___X509StackImp *imp)
{
    switch (cryX509StackOptionsTrustMode(imp->intOptions)) {
        case CRY_X509_STACK_TRUST_MODE_SYSTEM:
            return StackState::kTrustSystem;
        case CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED:
            return StackState::kTrustSynchronized;
        default:
            return StackState::kTrustFixed;
    }
}

/* The options' trusted certificates followed by more, and the options' SANs. */
StackState trustOf(cry___X509StackImp *imp, cryX509Certificates *more)
{
    // The previous commit must have emptied both fields; a value still here would be overwritten
    // and its reference lost.
    PB_ASSERT(!imp->intTrustedCertificates);
    PB_ASSERT(!imp->intTrustedSans);
    imp->intTrustedCertificates = cryX509StackOptionsTrustedCertificates(imp->intOptions);
    if (more) cryX509CertificatesAppend(&imp->intTrustedCertificates, more);
    imp->intTrustedSans = cryX509StackOptionsTrustedSans(imp->intOptions);
    return StackState::kTrustIdentity;
}

StackState stateTrustFixed(cry___X509StackImp *imp)
{
    dropWatch(&imp->systemSignal, &imp->systemSignalable);
    return trustOf(imp, nullptr);
}

StackState stateTrustSystem(cry___X509StackImp *imp)
{
    // The system store renews its signal at each change: registered again only once it fired.
    if (renewWatch(imp, &imp->systemSignal, &imp->systemSignalable))
        cryX509SystemTrustedCertificatesAddSignalable(imp->systemSignalable);
    // Read after the watch is registered, so that a change in between is noticed. The temporary
    // reference lives until trustOf has returned.
    return trustOf(imp, pb::adopt(cryX509SystemTrustedCertificates()).get());
}

// The synchronized list travels inside the options, so no watch is needed: a new list arrives
// through SetOptions.
StackState stateTrustSynchronized(cry___X509StackImp *imp)
{
    dropWatch(&imp->systemSignal, &imp->systemSignalable);
    return trustOf(imp, pb::adopt(cryX509StackOptionsSynchronizedTrustedCertificates(imp->intOptions)).get());
}

// Runs after the trust states because it appends to the list they made. With a generated identity,
// each renewal therefore changes the trust as well as the identity.
StackState stateTrustIdentity(cry___X509StackImp *imp)
{
    if (cryX509StackOptionsTrustIdentity(imp->intOptions) && imp->intIdentity) {
        if (auto certificate = pb::adopt(cryX509IdentityCertificate(imp->intIdentity)))
            cryX509CertificatesAppendCertificate(&imp->intTrustedCertificates, certificate.get());
    }
    return StackState::kCommit;
}

/* Takes over the computed value into the committed one; true when they differed. */
template <class T>
bool takeOver(T **committed, T **computed)
{
    // The comparison must come before the move, which releases the old committed value and leaves
    // the computed field null for the next pass.
    const bool changed = cry::compareOptional(*committed, *computed) != 0;
    pb::replace(committed, std::exchange(*computed, nullptr));
    return changed;
}

// Publishes the pass. The comparisons decide which signals fire, so a pass that arrives at equal
// values wakes nobody.
StackState stateCommit(cry___X509StackImp *imp)
{
    const bool optionsChanged = cry::compareOptional(imp->cnfOptions, imp->intOptions) != 0;
    // Takes its own reference and leaves intOptions in place, because stateIdle still needs it.
    pb::replace(&imp->cnfOptions, cryX509StackOptionsRetain(imp->intOptions));
    const bool identityChanged = takeOver(&imp->cnfIdentity, &imp->intIdentity);
    bool trustChanged = takeOver(&imp->cnfTrustedCertificates, &imp->intTrustedCertificates);
    // takeOver stands first so that it always runs. With the operands swapped, changed
    // certificates would skip it, the SANs would stay uncommitted, and the assert in trustOf would
    // fail in the next pass.
    trustChanged = takeOver(&imp->cnfTrustedSans, &imp->intTrustedSans) || trustChanged;

    // Sessions hold their own reference to the old store.
    if (imp->cnfOpensslX509Store) X509_STORE_free(imp->cnfOpensslX509Store);
    // Rebuilt at every commit, even with unchanged trust, from the certificates committed just
    // above.
    imp->cnfOpensslX509Store = cry___X509CertificatesCreateOpensslX509Store(imp->cnfTrustedCertificates);

    // The trace shows the committed identity without its private key. When there is none the
    // property is removed, or the previous identity would stay visible.
    if (imp->cnfIdentity)
        trStreamSetPropertyCstrStore(imp->traceStream, "cryIdentity", -1,
                                     pb::adopt(cryX509IdentityStore(imp->cnfIdentity, PB_FALSE)).get());
    else
        trStreamDelPropertyCstr(imp->traceStream, "cryIdentity", -1);
    trStreamSetPropertyCstrStore(imp->traceStream, "cryTrustedCertificates", -1,
                                 pb::adopt(cryX509CertificatesStore(imp->cnfTrustedCertificates)).get());
    trStreamSetPropertyCstrStore(imp->traceStream, "cryTrustedSans", -1,
                                 pb::adopt(cryX509SansStore(imp->cnfTrustedSans)).get());

    // Signalled after all cnf fields are in place and still inside the region, so whoever wakes
    // and asks for a session waits for the region and gets the new state.
    if (identityChanged) {
        trStreamTextCstr(imp->traceStream, "[cry___X509StackImpStateCommit()] identityChanged: true", -1);
        assertAndRenew(&imp->cnfIdentityChangedSignal);
    }
    if (trustChanged) {
        trStreamTextCstr(imp->traceStream, "[cry___X509StackImpStateCommit()] trustChanged: true", -1);
        assertAndRenew(&imp->cnfTrustChangedSignal);
    }
    // Only noted here; stackImpProcessFunc asserts the update signal once after the run, even if
    // the run commits more than once.
    if (optionsChanged || identityChanged || trustChanged) imp->committedChange = true;
    return StackState::kIdle;
}

/* Idle rests until the options, the generation timer, the vault or the system's certificates
   change; then the identity and the trust are chosen, made and committed, and Idle rests again. */
constexpr pb::states::Row<StackState, cry___X509StackImp> kStackStates[] = {
    {StackState::kIdle, "cry___X509StackImpStateIdle", stateIdle},
    {StackState::kChooseIdentity, "cry___X509StackImpStateChooseIdentity", stateChooseIdentity},
    {StackState::kIdentityFixed, "cry___X509StackImpStateIdentityFixed", stateIdentityFixed},
    {StackState::kIdentityGenerate, "cry___X509StackImpStateIdentityGenerate", stateIdentityGenerate},
    {StackState::kIdentityVault, "cry___X509StackImpStateIdentityVault", stateIdentityVault},
    {StackState::kChooseTrust, "cry___X509StackImpStateChooseTrust", stateChooseTrust},
    {StackState::kTrustFixed, "cry___X509StackImpStateTrustFixed", stateTrustFixed},
    {StackState::kTrustSystem, "cry___X509StackImpStateTrustSystem", stateTrustSystem},
    {StackState::kTrustSynchronized, "cry___X509StackImpStateTrustSynchronized", stateTrustSynchronized},
    {StackState::kTrustIdentity, "cry___X509StackImpStateTrustIdentity", stateTrustIdentity},
    {StackState::kCommit, "cry___X509StackImpStateCommit", stateCommit},
};
// A new state needs an enumerator in StackState and a row at the same position in this table; a
// mismatch stops the build.
static_assert(pb::states::ordered(kStackStates));

void traceStackTransition(cry___X509StackImp *imp, const char *line) { trStreamTextCstr(imp->traceStream, line, -1); }

// Entered by the process and, for the first pass, directly by Create. The region is held for the
// whole run, so no reader meets a half-finished pass.
void stackImpProcessFunc(pbObj *argument)
{
    PB_ASSERT(argument);
    auto *imp = cry___X509StackImpFrom(argument);
    pb::RegionGuard guard(imp->region, true);
    imp->committedChange = false;
    pb::states::run(kStackStates, traceStackTransition, imp, &imp->state);
    if (imp->committedChange) assertAndRenew(&imp->updateSignal);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY___X509_STACK_IMP, cry___X509StackImp, cry___X509StackImp, stackImpFree, nullptr, nullptr);

extern "C" {

// Returns with a committed state. The region, the signals and the process have to exist before the
// first pass, which locks, asserts or registers on them.
cry___X509StackImp *cry___X509StackImpCreate(struct cryX509StackOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(cry___X509StackImpCreateObj());
    imp->traceStream = trStreamCreateCstr("CRY_X509_STACK", -1);
    // Done before the first pass, so the anchor is already complete when that pass writes its
    // trace.
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->traceStream);
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, stackImpProcessFunc, cry___X509StackImpObj(imp.get()),
                                        "cry___X509StackImpProcessFunc");
    imp->processSignalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->region = pbRegionCreate();
    imp->updateSignal = pbSignalCreate();
    imp->options = cryX509StackOptionsRetain(options);
    imp->cnfIdentityChangedSignal = pbSignalCreate();
    imp->cnfTrustChangedSignal = pbSignalCreate();
    imp->state = StackState::kIdle;
    stackImpProcessFunc(cry___X509StackImpObj(imp.get()));
    return imp.release();
}

// Holding the region exclusively lets a running pass finish before the process is halted. It must
// be called once only, as the assert demands.
void cry___X509StackImpHalt(cry___X509StackImp *imp)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, true);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    pbProcessHalt(imp->isProcess);
    trStreamTextCstr(imp->traceStream, "[cry___X509StackImpHalt()]", -1);
}

void cry___X509StackImpTraceCompleteAnchor(cry___X509StackImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, stackImpChecked(imp)->traceStream);
}

// The region is shared because the signal itself is not replaced here, but the pointer must not
// change during the call. After each assertion a user has to register again; registering before
// reading the state avoids missing a change.
void cry___X509StackImpUpdateAddSignalable(cry___X509StackImp *imp, pbSignalable *signalable)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, false);
    pbSignalAddSignalable(imp->updateSignal, signalable);
}

void cry___X509StackImpUpdateDelSignalable(cry___X509StackImp *imp, pbSignalable *signalable)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, false);
    pbSignalDelSignalable(imp->updateSignal, signalable);
}

// Returns a new reference that the caller releases. These options can be newer than the committed
// ones while a pass is pending.
struct cryX509StackOptions *cry___X509StackImpOptions(cry___X509StackImp *imp)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, false);
    return cryX509StackOptionsRetain(imp->options);
}

void cry___X509StackImpSetOptions(cry___X509StackImp *imp, struct cryX509StackOptions *options)
{
    PB_ASSERT(options);
    // Declared outside the inner block so that the old options are released after the region has
    // been left.
    pb::Ref<struct cryX509StackOptions> old;
    {
        pb::RegionGuard guard(stackImpChecked(imp)->region, true);
        old = pb::adopt(std::exchange(imp->options, cryX509StackOptionsRetain(options)));
        // Users hear of the new options at once; a second signal follows if the pass commits a
        // change.
        assertAndRenew(&imp->updateSignal);
    }
    // The process does the recomputation, so this call returns without waiting for a key to be
    // generated.
    pbProcessSchedule(imp->isProcess);
}

// The shared region makes all the values passed on come from the same commit. The two change
// signals are the current ones, so the session can learn when its identity or trust is outdated.
cry___X509SessionImp *cry___X509StackImpCreateSessionImp(cry___X509StackImp *imp, trAnchor *optionalAnchor)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, false);
    auto session = pb::adopt(cry___X509SessionImpCreate(
        imp->cnfOptions, imp->cnfIdentity, imp->cnfTrustedCertificates, imp->cnfTrustedSans, imp->cnfOpensslX509Store,
        imp->cnfIdentityChangedSignal, imp->cnfTrustChangedSignal, optionalAnchor));
    auto anchor = pb::adopt(trAnchorCreate(imp->traceStream, 10));
    cry___X509SessionImpTraceCompleteAnchor(session.get(), anchor.get());
    return session.release();
}

}  // extern "C"
