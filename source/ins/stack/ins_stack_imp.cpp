/* The TLS/DTLS stack's process: follows the X.509 stack the options name (or makes a private one
   by the fallback mode), takes a session of it and builds both OpenSSL contexts from the session
   and the options, again whenever one of them changes. Contexts are replaced whole under the
   exclusive region, so a reader gets the old pair or the new one. */
#include "ins/stack/ins_stack_private.h"

#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cs/object/cs_object_observer.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"
#include "ins/stack/ins_tls_openssl_ctx_private.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

struct ins___StackImp {
    pbObj obj;
    trStream *traceStream;
    pbProcess *isProcess;
    pbSignalable *processSignalable;
    pbRegion *region;
    bool backgroundIdentity;
    bool identityRequested; /* a background identity may be generated */

    struct insStackOptions *options;
    struct insStackOptions *appliedOptions;
    csObjectObserver *observer;
    cryX509Stack *observedStack;
    cryX509Stack *privateStack;
    struct cryX509StackOptions *deferredX509Options;
    cryX509Session *session;
    ins___TlsOpensslCtx *tlsCtx;
    ins___DtlsOpensslCtx *dtlsCtx;
    pbSignal *updateSignal; /* asserted and renewed at each rebuild of the contexts */
};

namespace {

constexpr PB_INT kChildAnchor = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;

void stackImpFree(pbObj *obj)
{
    auto *imp = (ins___StackImp *)obj;
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->processSignalable, nullptr);
    pb::replace(&imp->region, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->appliedOptions, nullptr);
    pb::replace(&imp->observer, nullptr);
    pb::replace(&imp->observedStack, nullptr);
    pb::replace(&imp->privateStack, nullptr);
    pb::replace(&imp->deferredX509Options, nullptr);
    pb::replace(&imp->session, nullptr);
    pb::replace(&imp->tlsCtx, nullptr);
    pb::replace(&imp->dtlsCtx, nullptr);
    pb::replace(&imp->updateSignal, nullptr);
}

ins___StackImp *stackImpChecked(ins___StackImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

pb::Ref<trAnchor> childAnchor(ins___StackImp *imp, const char *annotation)
{
    return pb::adopt(trAnchorCreateWithAnnotationCstr(imp->traceStream, kChildAnchor, annotation, -1));
}

void notable(ins___StackImp *imp, const char *text)
{
    trStreamSetNotable(imp->traceStream);
    trStreamTextCstr(imp->traceStream, text, -1);
}

/* Takes new options: the observer follows their X.509 stack object, else their name. */
bool applyOptions(ins___StackImp *imp)
{
    if (imp->options == imp->appliedOptions) return false;
    pb::replace(&imp->appliedOptions, insStackOptionsRetain(imp->options));
    trStreamSetConfiguration(imp->traceStream, pb::adopt(insStackOptionsStore(imp->appliedOptions, PB_FALSE)).get());
    auto name = pb::adopt(insStackOptionsCryX509StackName(imp->appliedOptions));
    auto fixed = pb::adopt(insStackOptionsCryX509Stack(imp->appliedOptions));
    csObjectObserverConfigure(imp->observer, name.get(), fixed ? cryX509StackObj(fixed.get()) : nullptr);
    return true;
}

/* Follows the observed X.509 stack; a new one (or none) drops the session. */
bool followObserved(ins___StackImp *imp)
{
    // The update signal is one-shot: registered again on every pass.
    csObjectObserverUpdateAddSignalable(imp->observer, imp->processSignalable);
    auto object = pb::adopt(csObjectObserverObject(imp->observer));
    cryX509Stack *observed = cryX509StackFrom(object.get());
    if (observed == imp->observedStack) return false;
    pb::replace(&imp->observedStack, pb::retain(observed).release());
    auto anchor = childAnchor(imp, "insCryX509Stack");
    if (observed) cryX509StackTraceCompleteAnchor(observed, anchor.get());
    pb::replace(&imp->session, nullptr);
    return true;
}

cryX509Stack *createPrivateStack(ins___StackImp *imp, trAnchor *anchor)
{
    auto x509Options = pb::adopt(cryX509StackOptionsCreate());
    if (insStackOptionsCryX509StackFallbackMode(imp->appliedOptions) ==
        INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP)
        cryX509StackOptionsSetIdentityMode(x509Options.ptr(), CRY_X509_STACK_IDENTITY_MODE_GENERATE);
    if (!imp->backgroundIdentity ||
        cryX509StackOptionsIdentityMode(x509Options.get()) != CRY_X509_STACK_IDENTITY_MODE_GENERATE) {
        pb::replace(&imp->deferredX509Options, nullptr);
        return cryX509StackCreate(x509Options.get(), anchor);
    }
    // The first pass, in this thread, runs without an identity; the options that generate one go
    // to the stack once the session of that pass is taken (a session waits for a pass under way).
    pb::replace(&imp->deferredX509Options, x509Options.release());
    return cryX509StackCreate(pb::adopt(cryX509StackOptionsCreate()).get(), anchor);
}

/* The X.509 stack's own process makes the key once it is asked for, and its commit renews the
   session here. */
void applyDeferredX509Options(ins___StackImp *imp)
{
    if (!imp->deferredX509Options || !imp->identityRequested) return;
    auto options = pb::adopt(std::exchange(imp->deferredX509Options, nullptr));
    if (imp->privateStack) cryX509StackSetOptions(imp->privateStack, options.get());
}

/* The X.509 stack the options name, or a private one made by the fallback mode. */
void choosePrivateStack(ins___StackImp *imp, bool changed)
{
    if (insStackOptionsHasCryX509Stack(imp->appliedOptions) ||
        insStackOptionsHasCryX509StackName(imp->appliedOptions)) {
        // A private stack of earlier options serves until the named one is found.
        if (imp->observedStack && imp->privateStack) pb::replace(&imp->privateStack, nullptr);
        return;
    }
    if (imp->privateStack && !changed) return;
    auto anchor = childAnchor(imp, "insPrivateCryX509Stack");
    pb::replace(&imp->privateStack, createPrivateStack(imp, anchor.get()));
    pb::replace(&imp->session, nullptr);
}

/* Drops a session whose identity or trust changed; takes a new one where there is none. True
   when a new one was taken. */
bool renewSession(ins___StackImp *imp)
{
    if (imp->session && (cryX509SessionIdentityChanged(imp->session) || cryX509SessionTrustChanged(imp->session)))
        pb::replace(&imp->session, nullptr);
    if (imp->session) return false;
    cryX509Stack *stack = imp->observedStack ? imp->observedStack : imp->privateStack;
    if (!stack) return false;
    auto anchor = pb::adopt(trAnchorCreate(imp->traceStream, kChildAnchor));
    imp->session = cryX509SessionCreate(stack, anchor.get());
    cryX509SessionIdentityChangedAddSignalable(imp->session, imp->processSignalable);
    cryX509SessionTrustChangedAddSignalable(imp->session, imp->processSignalable);
    return true;
}

void rebuildContexts(ins___StackImp *imp)
{
    pb::replace(&imp->dtlsCtx, nullptr);
    pb::replace(&imp->tlsCtx, nullptr);
    if (!imp->session) {
        notable(imp, "[ins___StackImpProcessFunc()] cryX509Session: null");
        return;
    }
    imp->dtlsCtx =
        ins___DtlsOpensslCtxTryCreate(imp->session, imp->appliedOptions, childAnchor(imp, "insDtlsOpensslCtx").get());
    if (!imp->dtlsCtx) notable(imp, "[ins___StackImpProcessFunc()] ins___DtlsOpensslCtxTryCreate(): null");
    imp->tlsCtx =
        ins___TlsOpensslCtxTryCreate(imp->session, imp->appliedOptions, childAnchor(imp, "insTtlsOpensslCtx").get());
    if (!imp->tlsCtx) notable(imp, "[ins___StackImpProcessFunc()] ins___TlsOpensslCtxTryCreate(): null");
    if (imp->dtlsCtx && imp->tlsCtx) trStreamDelNotable(imp->traceStream);
    pbSignalAssert(imp->updateSignal);
    pb::replace(&imp->updateSignal, pbSignalCreate());
}

void ins___StackImpProcessFunc(pbObj *argument)
{
    PB_ASSERT(argument);
    auto *imp = ins___StackImpFrom(argument);
    pb::RegionGuard guard(imp->region, true);
    bool changed = applyOptions(imp);
    changed = followObserved(imp) || changed;
    choosePrivateStack(imp, changed);
    changed = renewSession(imp) || changed;
    applyDeferredX509Options(imp);
    if (changed) rebuildContexts(imp);
}

}  // namespace

PB_TYPE_DEFINE(ins, INS___STACK_IMP, ins___StackImp, ins___StackImp, stackImpFree, nullptr, nullptr);

extern "C" {

ins___StackImp *ins___StackImpCreate(struct insStackOptions *options, PB_BOOL backgroundIdentity,
                                     trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(ins___StackImpCreateObj());
    imp->traceStream = trStreamCreateCstr("INS_STACK", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->traceStream);
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, ins___StackImpProcessFunc,
                                        ins___StackImpObj(imp.get()), "ins___StackImpProcessFunc");
    imp->processSignalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->region = pbRegionCreate();
    imp->backgroundIdentity = backgroundIdentity;
    imp->options = insStackOptionsRetain(options);
    imp->observer = csObjectObserverCreateWithRequiredSort(cryX509StackSort());
    imp->updateSignal = pbSignalCreate();
    ins___StackImpProcessFunc(ins___StackImpObj(imp.get()));
    return imp.release();
}

void ins___StackImpHalt(ins___StackImp *imp)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, true);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    trStreamTextCstr(imp->traceStream, "[ins___StackImpHalt()]", -1);
    pbProcessHalt(imp->isProcess);
}

void ins___StackImpTraceCompleteAnchor(ins___StackImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, stackImpChecked(imp)->traceStream);
}

struct insStackOptions *ins___StackImpOptions(ins___StackImp *imp)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, false);
    return insStackOptionsRetain(imp->options);
}

void ins___StackImpSetOptions(ins___StackImp *imp, struct insStackOptions *options)
{
    PB_ASSERT(options);
    pb::Ref<struct insStackOptions> old;
    {
        pb::RegionGuard guard(stackImpChecked(imp)->region, true);
        old = pb::adopt(std::exchange(imp->options, insStackOptionsRetain(options)));
    }
    pbProcessSchedule(imp->isProcess);
}

void ins___StackImpRequestIdentity(ins___StackImp *imp)
{
    {
        pb::RegionGuard guard(stackImpChecked(imp)->region, true);
        if (!imp->backgroundIdentity || imp->identityRequested) return;
        imp->identityRequested = true;
    }
    pbProcessSchedule(imp->isProcess);
}

ins___TlsOpensslCtx *ins___StackImpTlsOpensslCtx(ins___StackImp *imp)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, false);
    return pb::retain(imp->tlsCtx).release();
}

ins___DtlsOpensslCtx *ins___StackImpDtlsOpensslCtx(ins___StackImp *imp)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, false);
    return pb::retain(imp->dtlsCtx).release();
}

PB_BOOL ins___StackImpTlsReady(ins___StackImp *imp)
{
    pb::RegionGuard guard(stackImpChecked(imp)->region, false);
    return imp->tlsCtx ? PB_TRUE : PB_FALSE;
}

void ins___StackImpUpdateAddSignalable(ins___StackImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::RegionGuard guard(stackImpChecked(imp)->region, false);
    pbSignalAddSignalable(imp->updateSignal, signalable);
}

}  // extern "C"
