/* Terminate-desired flags: a handle over an implementation filed in a database by identifier. The
   lookup sets the flag inside the shared region, so the handle's free (which unregisters under the
   exclusive region first) cannot free the implementation between the lookup and the set. */
#include "cs/control/cs_control_terminate.h"
#include "cs/control/cs_control_terminate_private.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

// Lets a flag be raised through its handle or through its identifier, and lets watchers wait on
// it. The handle holds the implementation, which owns the trace stream, identifier and signal;
// dbDict files the implementation under its identifier, and dbRegion guards that map. Both ways of
// raising the flag end in impSetDesired. The database must be started before the first flag is
// created and shut down after the last handle is freed, since creating and freeing both change the
// map.
struct cs___ControlTerminateImp {
    pbObj obj;
    trStream *trs;
    pbIdentifier *identifier;
    pbSignal *desired;
};

// The map files the implementation and not this handle, so being filed does not keep the handle
// alive, and dropping its last reference still reaches terminateFree.
struct csControlTerminate {
    pbObj obj;
    cs___ControlTerminateImp *imp;
};

namespace {

pbRegion *dbRegion = nullptr;
pbDict *dbDict = nullptr;

void impFree(pbObj *obj)
{
    cs___ControlTerminateImp *imp = cs___ControlTerminateImpFrom(obj);
    if (imp->trs) trStreamRelease(imp->trs);
    if (imp->identifier) pbIdentifierRelease(imp->identifier);
    if (imp->desired) pbSignalRelease(imp->desired);
}

void impSetDesired(cs___ControlTerminateImp *imp)
{
    // One-way: a second request changes nothing, so it neither traces nor fires.
    if (pbSignalAsserted(imp->desired)) return;
    // Traced before the signal is asserted, so a watcher woken by it finds the request already in
    // the trace.
    trStreamSetPropertyCstrBool(imp->trs, "csControlTerminateDesired", -1, PB_TRUE);
    pbSignalAssert(imp->desired);
}

void terminateFree(pbObj *obj)
{
    csControlTerminate *term = csControlTerminateFrom(obj);
    if (!term->imp) return;
    // Comes before the release because the identifier belongs to the implementation.
    cs___ControlTerminateDbUnregister(term->imp->identifier);
    cs___ControlTerminateImpRelease(term->imp);
}

cs___ControlTerminateImp *impOf(csControlTerminate *term)
{
    PB_ASSERT(term);
    return term->imp;
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___CONTROL_TERMINATE_IMP, cs___ControlTerminateImp, cs___ControlTerminateImp, impFree,
               nullptr, nullptr);
PB_TYPE_DEFINE(cs, CS_CONTROL_TERMINATE, csControlTerminate, csControlTerminate, terminateFree, nullptr, nullptr);

extern "C" {

void cs___ControlTerminateDbStartup(void)
{
    dbRegion = pbRegionCreate();
    dbDict = pbDictCreate();
}

void cs___ControlTerminateDbShutdown(void)
{
    pbRegionRelease(dbRegion);
    dbRegion = cs___Invalid<pbRegion>();
    pbDictRelease(dbDict);
    dbDict = cs___Invalid<pbDict>();
}

csControlTerminate *csControlTerminateCreate(trAnchor *optionalAnchor)
{
    cs___ControlTerminateImp *imp = cs___ControlTerminateImpCreateObj();
    imp->trs = trStreamCreateCstr("CS_CONTROL_TERMINATE", -1);
    imp->identifier = pbIdentifierCreate();
    imp->desired = pbSignalCreate();
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    auto text = pb::adopt(pbIdentifierString(imp->identifier));
    trStreamSetPropertyCstrString(imp->trs, "csControlTerminateIdentifier", -1, text.get());
    trStreamSetPropertyCstrBool(imp->trs, "csControlTerminateDesired", -1, PB_FALSE);
    // Filed only once the stream, identifier and signal are set, because from here on another
    // thread can find and raise the flag. The false traced above therefore cannot overwrite a
    // request's true.
    cs___ControlTerminateDbRegister(imp->identifier, imp);
    csControlTerminate *term = csControlTerminateCreateObj();
    // The reference from creation passes to the handle, and terminateFree gives it back.
    term->imp = imp;
    return term;
}

void csControlTerminateTraceCompleteAnchor(csControlTerminate *term, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, impOf(term)->trs);
}

PB_BOOL csControlTerminateDesired(csControlTerminate *term) { return pbSignalAsserted(impOf(term)->desired); }

void csControlTerminateDesiredAddSignalable(csControlTerminate *term, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pbSignalAddSignalable(impOf(term)->desired, signalable);
}

void csControlTerminateDesiredDelSignalable(csControlTerminate *term, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pbSignalDelSignalable(impOf(term)->desired, signalable);
}

void csControlTerminateSetDesired(csControlTerminate *term) { impSetDesired(impOf(term)); }

pbIdentifier *cs___ControlTerminateIdentifier(csControlTerminate *term)
{
    return pbIdentifierRetain(impOf(term)->identifier);
}

PB_BOOL cs___ControlTerminateDbTerminateSetDesired(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    pb::RegionGuard guard(dbRegion, false);
    auto imp = pb::adopt(cs___ControlTerminateImpFrom(pbDictObjKey(dbDict, pbIdentifierObj(identifier))));
    // An identifier whose handle has been freed is no longer filed and ends here too.
    if (!imp) return PB_FALSE;
    impSetDesired(imp.get());
    return PB_TRUE;
}

void cs___ControlTerminateDbRegister(pbIdentifier *identifier, cs___ControlTerminateImp *imp)
{
    PB_ASSERT(identifier);
    PB_ASSERT(imp);
    pb::RegionGuard guard(dbRegion, true);
    pbDictSetObjKey(&dbDict, pbIdentifierObj(identifier), cs___ControlTerminateImpObj(imp));
}

void cs___ControlTerminateDbUnregister(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    // Declared before the guard and so destroyed after it: if this turns out to be the last
    // reference, impFree runs once the exclusive region has been left.
    pb::Ref<pbObj> old;
    pb::RegionGuard guard(dbRegion, true);
    old = pb::adopt(pbDictObjKey(dbDict, pbIdentifierObj(identifier)));
    pbDictDelObjKey(&dbDict, pbIdentifierObj(identifier));
}

}  // extern "C"
