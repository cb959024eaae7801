/* The controllable its owner holds: it forwards to the implementation, and its last release halts
   it, while control sessions may keep the implementation for their last answers. */
#include "ipc/control/ipc_controllable.h"

#include "ipc/control/ipc_controllable_imp_private.h"
#include "pb/base/pb_name.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_abort.h"

// Gives the owner of a controllable one handle whose calls go on to the shared implementation
// underneath. The four ways to create it end in one function, which checks the arguments and makes
// the implementation; the others only work out the protocol name first. Control sessions hold the
// implementation and not this handle, so they cannot put off its release. Halting therefore
// happens when the handle goes, not with the implementation's last reference.
struct ipcControllable {
    pbObj obj;
    ipc___ControllableImp *imp;
};

namespace {

void controllableFree(pbObj *obj)
{
    ipcControllable *cbl = ipcControllableFrom(obj);
    if (cbl->imp) ipc___ControllableImpHalt(cbl->imp);
    // Dropped only after the halt, which still needs it; sessions may hold references that keep
    // the implementation alive beyond this.
    pb::replace(&cbl->imp, nullptr);
}

// Borrowed, not retained: the pointer is good only while the caller keeps the handle itself
// referenced.
ipc___ControllableImp *impOf(ipcControllable *cbl)
{
    PB_ASSERT(cbl);
    return cbl->imp;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_CONTROLLABLE, ipcControllable, ipcControllable, controllableFree, nullptr, nullptr);

extern "C" {

ipcControllable *ipcControllableCreate(pbString *protocolName, PB_INT features, pbObj *backend,
                                       trAnchor *optionalAnchor)
{
    // The name may have the private form. One that does not pass fails the assertion and is not
    // reported as null, so callers have to check a name that comes from outside.
    PB_ASSERT(pbNameOk( protocolName, PB_TRUE ));
    PB_ASSERT(backend);
    auto cbl = pb::adopt(ipcControllableCreateObj());
    // The handle takes over the reference from creation and gives it up in controllableFree.
    cbl->imp = ipc___ControllableImpCreate(protocolName, features, backend, optionalAnchor);
    return cbl.release();
}

ipcControllable *ipcControllableCreateCstr(const char *protocolName, PB_INT length, PB_INT features, pbObj *backend,
                                           trAnchor *optionalAnchor)
{
    PB_ASSERT(protocolName);
    auto name = pb::adopt(pbStringCreateFromCstr(protocolName, length));
    return ipcControllableCreate(name.get(), features, backend, optionalAnchor);
}

ipcControllable *ipcControllableCreateWcstr(const PB_CHAR *protocolName, PB_INT length, PB_INT features,
                                            pbObj *backend, trAnchor *optionalAnchor)
{
    PB_ASSERT(protocolName);
    auto name = pb::adopt(pbStringCreateFromWcstr(protocolName, length));
    return ipcControllableCreate(name.get(), features, backend, optionalAnchor);
}

// Names the protocol after the sort, so the sort's name has to pass the same check as one given as
// text.
ipcControllable *ipcControllableCreateSort(pbSort *sort, PB_INT features, pbObj *backend, trAnchor *optionalAnchor)
{
    PB_ASSERT(sort);
    auto name = pb::adopt(pbSortName(sort));
    return ipcControllableCreate(name.get(), features, backend, optionalAnchor);
}

void ipcControllableTraceCompleteAnchor(ipcControllable *cbl, trAnchor *anchor)
{
    ipc___ControllableImpTraceCompleteAnchor(impOf(cbl), anchor);
}

pbIdentifier *ipcControllableIdentifier(ipcControllable *cbl) { return ipc___ControllableImpIdentifier(impOf(cbl)); }

pbString *ipcControllableProtocolName(ipcControllable *cbl)
{
    return ipc___ControllableImpProtocolName(impOf(cbl));
}

PB_INT ipcControllableFeatures(ipcControllable *cbl) { return ipc___ControllableImpFeatures(impOf(cbl)); }

pbVector *ipcControllableSessions(ipcControllable *cbl) { return ipc___ControllableImpSessions(impOf(cbl)); }

ipcControllableSession *ipcControllableLookupSession(ipcControllable *cbl, pbIdentifier *sessionIdentifier)
{
    return ipc___ControllableImpSession(impOf(cbl), sessionIdentifier);
}

PB_BOOL ipcControllableEnd(ipcControllable *cbl) { return ipc___ControllableImpEnd(impOf(cbl)); }

void ipcControllableUpdateAddSignalable(ipcControllable *cbl, pbSignalable *signalable)
{
    ipc___ControllableImpUpdateAddSignalable(impOf(cbl), signalable);
}

void ipcControllableUpdateDelSignalable(ipcControllable *cbl, pbSignalable *signalable)
{
    ipc___ControllableImpUpdateDelSignalable(impOf(cbl), signalable);
}

pbStore *ipcControllableState(ipcControllable *cbl) { return ipc___ControllableImpState(impOf(cbl)); }

void ipcControllableSetState(ipcControllable *cbl, pbStore *store)
{
    ipc___ControllableImpSetState(impOf(cbl), store);
}

void ipcControllableSetUpdated(ipcControllable *cbl) { ipc___ControllableImpSetUpdated(impOf(cbl)); }

// A client's terminate request sets this mark through ipc___ControllableImpSetTerminating, and is
// answered without waiting for the owner to act on it.
PB_BOOL ipcControllableIsTerminating(ipcControllable *cbl) { return ipc___ControllableImpTerminating(impOf(cbl)); }

ipcControllableRequest *ipcControllableRequestReceive(ipcControllable *cbl)
{
    return ipc___ControllableImpRequestReceive(impOf(cbl));
}

void ipcControllableRequestReceiveAddAlertable(ipcControllable *cbl, pbAlertable *alertable)
{
    ipc___ControllableImpRequestReceiveAddAlertable(impOf(cbl), alertable);
}

void ipcControllableRequestReceiveDelAlertable(ipcControllable *cbl, pbAlertable *alertable)
{
    ipc___ControllableImpRequestReceiveDelAlertable(impOf(cbl), alertable);
}

// Can be called ahead of the last release, which then calls the halt a second time.
void ipcControllableHalt(ipcControllable *cbl) { ipc___ControllableImpHalt(impOf(cbl)); }

}  // extern "C"
