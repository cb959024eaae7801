/* The IPC client's process: under its monitor it applies new options, points the four observers
   at the objects or names they give, and keeps the IP stack, TLS stack, QoS stack and filter they
   find; every change asserts the update signal. It runs once inside creation, so a new client
   has its components before a session asks for them. */
#include "ipc/client/ipc_client_private.h"

#include "cs/object/cs_object_observer.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace {

/* One component: its observer and what it found. */
struct Component {
    // Looks up the component by fixed object or by name, and signals the process when the outcome
    // changes.
    csObjectObserver *observer;
    // An owned reference, or null while nothing suitable is found. Holding it also keeps the
    // address from being reused, so follow may compare pointers.
    pbObj *resolved;
};

// These values index both intComponents and kKinds, so the rows of kKinds must stay in this order.
// kComponents is the count and must stay last.
enum : size_t { kInStack, kInsStack, kQosStack, kFilter, kComponents };

}  // namespace

struct ipc___ClientImp {
    pbObj obj;
    trStream *trs;
    pbProcess *isProcess;
    pbSignalable *isSignalable;
    pbMonitor *monitor;
    // Good for one change only: the process asserts it and puts a fresh one in its place, so it
    // may be touched only under the monitor.
    pbSignal *extUpdateSignal;
    // The options last given, which may be ahead of the applied ones until the process runs.
    struct ipcClientOptions *intOptions;
    // The options the observers were last configured from. These are what
    // ipc___ClientImpConfiguration hands out, because the resolved components belong to them.
    struct ipcClientOptions *intAppliedOptions;
    Component intComponents[kComponents];
};

namespace {

using ClientImp = ipc___ClientImp;

constexpr PB_INT kComponentAnchor = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;

// What differs between the components, so that creation and follow can treat all four in one loop.
struct ComponentKind {
    pbSort *(*sort)(void);
    const char *annotation;
};

/* Its sort, and the annotation of the anchor that links the client's stream to it. */
const ComponentKind kKinds[kComponents] = {
    {inStackSort, "ipcInStack"},
    {insStackSort, "ipcInsStack"},
    {inQosStackSort, "ipcInQosStack"},
    {inFilterSort, "ipcInFilter"},
};

void clientImpFree(pbObj *obj)
{
    ClientImp *imp = ipc___ClientImpFrom(obj);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->isSignalable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->extUpdateSignal, nullptr);
    pb::replace(&imp->intOptions, nullptr);
    pb::replace(&imp->intAppliedOptions, nullptr);
    for (Component &c : imp->intComponents) {
        pb::replace(&c.observer, nullptr);
        pb::replace(&c.resolved, nullptr);
    }
}

ClientImp *clientImpChecked(ClientImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___CLIENT_IMP, ipc___ClientImp, ipc___ClientImp, clientImpFree, nullptr, nullptr);

namespace {

/* The fixed object and the name of one component in the options. */
void configure(ClientImp *imp, size_t which, pbString *name, pbObj *fixed)
{
    csObjectObserverConfigure(imp->intComponents[which].observer, name, fixed);
}

bool applyOptions(ClientImp *imp)
{
    // Compared by identity, not by content: giving the same object again does nothing, while an
    // equal but separate object is applied anew. On the first run nothing has been applied yet, so
    // the options are taken.
    if (imp->intOptions == imp->intAppliedOptions) return false;
    pb::replace(&imp->intAppliedOptions, pb::retain(imp->intOptions).release());
    struct ipcClientOptions *o = imp->intAppliedOptions;
    // The stream shows the stored form of the options. Fixed objects are not part of a store, so
    // they do not appear in it.
    trStreamSetConfiguration(imp->trs, pb::adopt(ipcClientOptionsStore(o, PB_FALSE)).get());
    // The local reference keeps the fixed object alive across the configure call, which gets a
    // borrowed pointer. The name's temporary reference likewise lasts until the end of the call
    // expression. The three blocks below follow the same pattern.
    auto in = pb::adopt(ipcClientOptionsInStack(o));
    configure(imp, kInStack, pb::adopt(ipcClientOptionsInStackName(o)).get(), in ? inStackObj(in.get()) : nullptr);
    auto ins = pb::adopt(ipcClientOptionsInsStack(o));
    configure(imp, kInsStack, pb::adopt(ipcClientOptionsInsStackName(o)).get(), ins ? insStackObj(ins.get()) : nullptr);
    auto qos = pb::adopt(ipcClientOptionsInQosStack(o));
    configure(imp, kQosStack, pb::adopt(ipcClientOptionsInQosStackName(o)).get(),
              qos ? inQosStackObj(qos.get()) : nullptr);
    auto filter = pb::adopt(ipcClientOptionsInFilter(o));
    configure(imp, kFilter, pb::adopt(ipcClientOptionsInFilterName(o)).get(),
              filter ? inFilterObj(filter.get()) : nullptr);
    return true;
}

// The component must be non-null and of the sort that belongs to the index, since it is converted
// without a further check here. The default branch stands for kFilter, so a further component
// needs its own case.
void completeAnchor(size_t which, pbObj *component, trAnchor *anchor)
{
    switch (which) {
    case kInStack: inStackTraceCompleteAnchor(inStackFrom(component), anchor); break;
    case kInsStack: insStackTraceCompleteAnchor(insStackFrom(component), anchor); break;
    case kQosStack: inQosStackTraceCompleteAnchor(inQosStackFrom(component), anchor); break;
    default: inFilterTraceCompleteAnchor(inFilterFrom(component), anchor); break;
    }
}

/* Registered for the observer's next change; true when it now finds another object (the
   observer's required sort leaves out objects of any other sort). */
bool follow(ClientImp *imp, size_t which)
{
    Component &c = imp->intComponents[which];
    // Registering comes before reading: a change that falls between the two steps then schedules
    // another run. In the other order it would go unnoticed until the next change.
    csObjectObserverUpdateAddSignalable(c.observer, imp->isSignalable);
    auto now = pb::adopt(csObjectObserverObject(c.observer));
    // An object of another sort counts as nothing found. This keeps the conversions in
    // completeAnchor and ipc___ClientImpConfiguration valid.
    if (now && pbObjSort(now.get()) != kKinds[which].sort()) now = nullptr;
    // Also covers the case where nothing was found before and nothing is found now, so an
    // unresolved name does not fire the update signal on each run.
    if (now.get() == c.resolved) return false;
    // The reference moves from the local variable into the component, and the one to the former
    // object is dropped.
    pb::replace(&c.resolved, now.release());
    auto anchor = pb::adopt(trAnchorCreateWithAnnotationCstr(imp->trs, kComponentAnchor, kKinds[which].annotation, -1));
    if (c.resolved) completeAnchor(which, c.resolved, anchor.get());
    return true;
}

// Runs once directly from creation and afterwards as the process function. It holds the monitor
// throughout, so a reader sees either the old options with the old components or the new ones
// together, not a mixture.
void ipc___ClientImpProcessFunc(pbObj *argument)
{
    ClientImp *imp = ipc___ClientImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);
    // Options go first, so that the observers are already configured with the new names when the
    // loop below reads them.
    bool changed = applyOptions(imp);
    // The call to follow stands on the left of the || on purpose. With changed already true, the
    // other order would skip it, and that observer would be left without a registration for its
    // next change.
    for (size_t i = 0; i < kComponents; i++) changed = follow(imp, i) || changed;
    if (!changed) return;
    // Wakes those registered so far, then swaps in an unfired signal for later registrations.
    // Registrations are not carried over, so whoever wants the next change must register again.
    pbSignalAssert(imp->extUpdateSignal);
    pb::replace(&imp->extUpdateSignal, pbSignalCreate());
}

// Gives the caller its own reference and replaces what the variable held. An unresolved component
// sets the variable to null, and the conversion is applied to real objects only.
template <class T>
void hand(T **out, pbObj *resolved, T *(*from)(pbObj *))
{
    if (out) pb::replace(out, resolved ? pb::retain(from(resolved)).release() : nullptr);
}

}  // namespace

extern "C" {

ipc___ClientImp *ipc___ClientImpCreate(struct ipcClientOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(ipc___ClientImpCreateObj());
    imp->trs = trStreamCreateCstr("IPC_CLIENT", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    imp->monitor = pbMonitorCreate();
    // The monitor must exist before the process can run, and the process before the signalable
    // that schedules it.
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, ipc___ClientImpProcessFunc,
                                        ipc___ClientImpObj(imp.get()), "ipc___ClientImpProcessFunc");
    imp->isSignalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->extUpdateSignal = pbSignalCreate();
    imp->intOptions = pb::retain(options).release();
    for (size_t i = 0; i < kComponents; i++)
        imp->intComponents[i].observer = csObjectObserverCreateWithRequiredSort(kKinds[i].sort());
    // A direct call, not a schedule: it applies the options, registers with the observers and
    // fills in the components before the caller gets the client. It needs the signal, the options
    // and all four observers in place.
    ipc___ClientImpProcessFunc(ipc___ClientImpObj(imp.get()));
    return imp.release();
}

// May run once only, as a second call fails the assertion. The closure in the public handle makes
// this call.
void ipc___ClientImpHalt(ipc___ClientImp *imp)
{
    pb::MonitorGuard guard(clientImpChecked(imp)->monitor);
    trStreamTextCstr(imp->trs, "[ipc___ClientImpHalt()]", -1);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    pbProcessHalt(imp->isProcess);
}

// Takes no monitor, because the stream is set at creation and stays the same until the
// implementation is freed.
void ipc___ClientImpTraceCompleteAnchor(ipc___ClientImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, clientImpChecked(imp)->trs);
}

struct ipcClientOptions *ipc___ClientImpOptions(ipc___ClientImp *imp)
{
    pb::MonitorGuard guard(clientImpChecked(imp)->monitor);
    // The reference is taken while the monitor is held; otherwise a concurrent
    // ipc___ClientImpSetOptions could release the object first.
    return pb::retain(imp->intOptions).release();
}

void ipc___ClientImpSetOptions(ipc___ClientImp *imp, struct ipcClientOptions *options)
{
    PB_ASSERT(options);
    {
        pb::MonitorGuard guard(clientImpChecked(imp)->monitor);
        pb::replace(&imp->intOptions, pb::retain(options).release());
    }
    // Scheduled after the guard's scope has ended, so a process that starts at once does not find
    // the monitor held. If options A and then B are set before it runs, only B is applied.
    pbProcessSchedule(imp->isProcess);
}

// To miss nothing, register first and read the configuration afterwards, as follow does with the
// observers.
void ipc___ClientImpUpdateAddSignalable(ipc___ClientImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(clientImpChecked(imp)->monitor);
    pbSignalAddSignalable(imp->extUpdateSignal, signalable);
}

void ipc___ClientImpUpdateDelSignalable(ipc___ClientImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(clientImpChecked(imp)->monitor);
    pbSignalDelSignalable(imp->extUpdateSignal, signalable);
}

// Copies everything under one hold of the monitor, so the options and the four components come
// from the same run of the process.
void ipc___ClientImpConfiguration(ipc___ClientImp *imp, struct ipcClientOptions **options, inStack **inStack,
                                  insStack **insStack, inQosStack **qosStack, inFilter **filter)
{
    pb::MonitorGuard guard(clientImpChecked(imp)->monitor);
    if (options) pb::replace(options, pb::retain(imp->intAppliedOptions).release());
    hand(inStack, imp->intComponents[kInStack].resolved, inStackFrom);
    hand(insStack, imp->intComponents[kInsStack].resolved, insStackFrom);
    hand(qosStack, imp->intComponents[kQosStack].resolved, inQosStackFrom);
    hand(filter, imp->intComponents[kFilter].resolved, inFilterFrom);
}

}  // extern "C"
