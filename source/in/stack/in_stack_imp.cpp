/* The IP stack's implementation. One monitor guards every field; the update pass holds it for its
   whole run, and the stack calls the query imps (which have their own locks) under it, never the
   other way round. Resolutions start only after the monitor is left, so the resolver's threads
   never run under it. */
#include "in/stack/in_stack_imp_private.h"

#include "cs/status/cs_status_reporter.h"
#include "in/imp/in_imp_dns_unix_private.h"
#include "in/nw/in_nw_interface_state.h"
#include "in/nw/in_nw_interface_status.h"
#include "in/nw/in_nw_util_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_priority_map.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

namespace {

// Chooses the stack's local address and interfaces, shares DNS look-ups among callers with the
// same question, and keeps TCP addresses blacklisted for a time. The work converges on
// stackImpPass: new options, interface changes, ended look-ups, blacklist entries and the timer
// all schedule the process that runs it. A look-up enters through dispatch into the dict of its
// kind and the pending list; once it ends, a pass gives it a cache deadline, and the dict goes on
// finding it until a later pass drops it. Readers of address, interfaces and up see what the last
// pass stored, so new options show there only after the next one.
enum Kind : int { kAddresses = 0, kDomainNames = 1, kSrv = 2, kKinds = 3 };

}  // namespace

// The pass alone writes address, extPrimaryInterface, interfaces, up and appliedOptions once the
// object is created. The process, its signalable and its timer are three ways into that same pass.
struct in___StackImp {
    pbObj obj;
    trStream *trs;
    csStatusReporter *reporter;
    pbProcess *process;
    pbSignalable *signalable;
    pbTimer *timer;
    pbMonitor *monitor;
    // Replaced by a fresh signal in each pass, so it must be read under the monitor.
    pbSignal *updateSignal;
    // The newest options set, which may be ahead of appliedOptions until a pass catches up. The
    // blacklist reads these, while DNS look-ups read the applied ones.
    inOptions *options;
    inAddress *address;
    inNwInterface *extPrimaryInterface;
    pbVector *interfaces;
    PB_BOOL up;
    // Null only until the first pass. The reference held here also keeps the object's memory from
    // being reused, so comparing pointers with options reliably shows a change.
    inOptions *appliedOptions;
    // Used as a set, each TCP address being its own key and value; blacklistExpiry holds the same
    // addresses ordered by deadline. An entry must enter and leave both together.
    pbDict *blacklist;
    pbPriorityMap *blacklistExpiry;
    // Look-ups that a pass has not yet seen end. A look-up moves from here to queryExpiry, and it
    // stays in its dict throughout.
    pbVector *pendingQueries;
    pbPriorityMap *queryExpiry;
    // Question to look-up, pending or cached. One dict for each kind keeps a domain name and a
    // service of the same text apart.
    pbDict *queries[kKinds];
    trStream *interfacesTrs;
};

namespace {

/* What the stack does with a query imp of one kind, each kind's functions over plain objects. */
struct KindOps {
    pbSort *(*sort)(void);
    // Reads the option that switches this kind off; a change of its value also voids the look-ups
    // of the kind.
    PB_BOOL (*disabled)(inDnsOptions *);
    PB_BOOL (*end)(pbObj *);
    // Consulted once end is true, to choose between the negative and the normal cache timeout.
    PB_BOOL (*error)(pbObj *);
    // Ends a look-up without an answer, for a disabled kind or a voided question.
    void (*errorSet)(pbObj *);
    void (*endAddSignalable)(pbObj *, pbSignalable *);
    void (*traceCompleteAnchor)(pbObj *, trAnchor *);
    // Begins the resolution; called after the monitor is left.
    void (*start)(pbObj *);
};

// Builds one row of the table. The captureless lambdas turn into plain function pointers and cast
// the pbObj back to the concrete type, so the pass can treat the three kinds alike.
#define IN___STACK_KIND_OPS(Imp, Disable, Start)                                                              \
    KindOps                                                                                                   \
    {                                                                                                         \
        Imp##Sort, inDnsOptions##Disable, [](pbObj *o) { return Imp##End(Imp##From(o)); },                   \
            [](pbObj *o) { return Imp##Error(Imp##From(o)); }, [](pbObj *o) { Imp##ErrorSet(Imp##From(o)); }, \
            [](pbObj *o, pbSignalable *s) { Imp##EndAddSignalable(Imp##From(o), s); },                        \
            [](pbObj *o, trAnchor *a) { Imp##TraceCompleteAnchor(Imp##From(o), a); },                         \
            [](pbObj *o) { Start(Imp##From(o)); }                                                             \
    }

// Indexed by Kind, as are queries and the invalid flags, so the rows must stay in the order of the
// enumerators.
const KindOps kOps[kKinds] = {
    IN___STACK_KIND_OPS(in___DnsQueryAddressesImp, DisableQueryAddresses, in___ImpDnsQueryAddresses),
    IN___STACK_KIND_OPS(in___DnsQueryDomainNamesImp, DisableQueryDomainNames, in___ImpDnsQueryDomainNames),
    IN___STACK_KIND_OPS(in___DnsQuerySrvImp, DisableQuerySrv, in___ImpDnsQuerySrv),
};

// Recovers the kind from the object's sort, since the pending list and the expiry map mix all
// three. An object of another sort aborts.
Kind kindOf(pbObj *query)
{
    for (int k = 0; k < kKinds; k++)
        if (pbObjSort(query) == kOps[k].sort()) return Kind(k);
    PB_ABORT();
}

/* now + ms, held at the largest integer: such a deadline is never reached. */
PB_INT deadlineAfter(PB_INT now, PB_INT ms)
{
    // The sum is tested before it is formed: with now at PB_INT_MAX - 10 and ms at 50 it would
    // overflow, so the result is PB_INT_MAX.
    return pbIntAddOk(now, ms) ? now + ms : PB_INT_MAX;
}

// Compares by value, with null as a value of its own: two nulls are equal, and null differs from
// any object. The casts require pbObj to be the first member of T.
template <class T>
PB_BOOL differs(T *a, T *b)
{
    if (!a || !b) return a != b;
    return pbObjCompare(reinterpret_cast<pbObj *>(a), reinterpret_cast<pbObj *>(b)) != 0;
}

// Removes by value because the expiry map knows the look-up but not its question. Trying every
// dict spares finding the kind; the look-up is in at most one of them.
void dropFromDicts(in___StackImp *imp, pbObj *query)
{
    for (auto &dict : imp->queries) pbDictDelValue(&dict, query, PB_FALSE);
}

// Voids the look-ups of the marked kinds, so that the next caller with the same question starts a
// new one. Those of unmarked kinds keep their place and their deadline.
void invalidate(in___StackImp *imp, const bool invalid[kKinds])
{
    for (PB_INT i = 0; i < pbVectorLength(imp->pendingQueries);) {
        // Held by a reference of its own, because the list and the dict both let go of the look-up
        // further down.
        auto held = pb::adopt(pbVectorObjAt(imp->pendingQueries, i));
        pbObj *query = held.get();
        Kind k = kindOf(query);
        if (!invalid[k]) {
            i++;
            continue;
        }
        // Those waiting on a pending look-up must see it end, so it gets an error before it is
        // forgotten. The index stays put after the removal, as the next element has moved into its
        // place.
        kOps[k].errorSet(query);
        pbVectorDelAt(&imp->pendingQueries, i);
        pbDictDelValue(&imp->queries[k], query, PB_FALSE);
    }
    for (PB_INT i = 0; i < pbPriorityMapLength(imp->queryExpiry);) {
        auto held = pb::adopt(pbPriorityMapValueAt(imp->queryExpiry, i));
        pbObj *query = held.get();
        if (!invalid[kindOf(query)]) {
            i++;
            continue;
        }
        // A cached look-up has already ended, so it is only forgotten; whoever still holds it
        // keeps its result.
        pbPriorityMapDelAt(&imp->queryExpiry, i);
        dropFromDicts(imp, query);
    }
}

// Starts a new trace stream for each change of interfaces and links it to the stack's own. The
// primary interface gets an annotated link in addition to the plain one it gets as a member of the
// vector.
void renewInterfacesTrace(in___StackImp *imp)
{
    pb::replace(&imp->interfacesTrs, trStreamCreateCstr("in___StackImpUpdateInterfaces()", -1));
    auto link = pb::adopt(trAnchorCreate(imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    trAnchorComplete(link.get(), imp->interfacesTrs);
    if (imp->extPrimaryInterface) {
        auto a = pb::adopt(trAnchorCreateWithAnnotationCstr(
            imp->interfacesTrs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD, "inPrimaryInterface", -1));
        inNwInterfaceTraceCompleteAnchor(imp->extPrimaryInterface, a.get());
    }
    for (PB_INT i = 0; imp->interfaces && i < pbVectorLength(imp->interfaces); i++) {
        auto a = pb::adopt(trAnchorCreate(imp->interfacesTrs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
        auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(imp->interfaces, i)));
        inNwInterfaceTraceCompleteAnchor(nwi.get(), a.get());
    }
}

// One interface with status up is enough. An interface whose state carries no status counts as not
// up, and a null or empty vector gives false.
PB_BOOL anyUp(pbVector *interfaces)
{
    for (PB_INT i = 0; interfaces && i < pbVectorLength(interfaces); i++) {
        auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(interfaces, i)));
        auto state = pb::adopt(inNwInterfaceGetState(nwi.get()));
        if (inNwInterfaceStateHasStatus(state.get()) &&
            inNwInterfaceStateStatus(state.get()) == IN_NW_INTERFACE_STATUS_UP)
            return PB_TRUE;
    }
    return PB_FALSE;
}

// Brings every derived field up to date in one run; the caller must hold the monitor. The order
// matters: voided look-ups leave before ended ones are cached, and the timer is set last, when
// both expiry maps have given their earliest deadline.
void stackImpPass(in___StackImp *imp)
{
    bool invalid[kKinds] = {false, false, false};
    // 1. Options, by identity.
    if (imp->options != imp->appliedOptions) {
        // The first pass has nothing to compare with and no look-ups to void. Later, only a
        // flipped disable flag counts: if just the SRV flag changes, invalid becomes {false,
        // false, true} and the other two caches survive.
        if (imp->appliedOptions) {
            auto was = pb::adopt(inOptionsDnsOptions(imp->appliedOptions));
            auto now = pb::adopt(inOptionsDnsOptions(imp->options));
            for (int k = 0; k < kKinds; k++)
                invalid[k] = kOps[k].disabled(was.get()) != kOps[k].disabled(now.get());
        }
        pb::replace(&imp->appliedOptions, inOptionsRetain(imp->options));
        auto store = pb::adopt(inOptionsStore(imp->appliedOptions, PB_FALSE));
        trStreamSetConfiguration(imp->trs, store.get());
    }
    // 2. Registrations fire once; renewed each pass.
    in___NwUtilInterfacesUpdateAddSignalable(imp->signalable);
    // Registering comes before the state is read below, so a change to an interface already held
    // that arrives during the pass leads to another pass instead of being missed.
    for (PB_INT i = 0; imp->interfaces && i < pbVectorLength(imp->interfaces); i++)
        {
            auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(imp->interfaces, i)));
            inNwInterfaceUpdateAddSignalable(nwi.get(), imp->signalable);
        }
    // 3. Choice.
    inAddress *address = nullptr;
    inNwInterface *primary = nullptr;
    pbVector *interfaces = nullptr;
    // The current address and primary interface go in along with the options, and the new choice
    // comes out through the last three arguments.
    in___NwUtilFindAddressAndInterface(imp->appliedOptions, imp->address, imp->extPrimaryInterface, &address,
                                       &primary, &interfaces);
    // Owned from here on, so whatever is not moved into the stack below is released when the pass
    // returns.
    auto newAddress = pb::adopt(address);
    auto newPrimary = pb::adopt(primary);
    auto newInterfaces = pb::adopt(interfaces);
    // 4. and 5.
    bool addressChanged = differs(imp->address, address);
    // Gaining, losing or changing the local address voids all three kinds, whatever the options
    // said.
    if (addressChanged) invalid[kAddresses] = invalid[kDomainNames] = invalid[kSrv] = true;
    invalidate(imp, invalid);
    // 6. Address.
    if (addressChanged) {
        pb::replace(&imp->address, newAddress.release());
        if (imp->address) {
            auto text = pb::adopt(inAddressToString(imp->address));
            csStatusReporterSetItemCstrString(imp->reporter, "inStackAddress", -1, text.get());
        } else {
            csStatusReporterDelItemCstr(imp->reporter, "inStackAddress", -1);
        }
    }
    // 7. Interfaces.
    if (differs(imp->extPrimaryInterface, primary) || differs(imp->interfaces, interfaces)) {
        // Both are replaced even if only one differs, so the primary interface and the vector
        // always come from the same choice.
        pb::replace(&imp->extPrimaryInterface, newPrimary.release());
        pb::replace(&imp->interfaces, newInterfaces.release());
        renewInterfacesTrace(imp);
    }
    // A choice with interfaces must name a primary one; an empty or null vector may come without.
    if (imp->interfaces && pbVectorLength(imp->interfaces) > 0) PB_ASSERT(imp->extPrimaryInterface);
    // 8. Up.
    PB_BOOL up = anyUp(imp->interfaces);
    // The reporter hears of changes only, which is why creation reports the initial down state
    // itself.
    if (up != imp->up) {
        imp->up = up;
        csStatusReporterSetUp(imp->reporter, up);
    }
    // 9. Every pass wakes every registration once.
    pbSignalAssert(imp->updateSignal);
    // The old signal has fired. Registrations made from now on go to this one and wait for the
    // next pass.
    pb::replace(&imp->updateSignal, pbSignalCreate());
    // 10. Blacklist expiry.
    PB_INT now = pb___Timestamp();
    PB_INT next = PB_INT_MAX;
    PB_INT prio = 0;
    bool hasNext = false;
    // Walks from the earliest deadline and stops at the first one still ahead. With now at 1000
    // and deadlines 900, 1000 and 1500, the first two entries go and next becomes 1500; a deadline
    // equal to now has expired.
    while (pbPriorityMapLength(imp->blacklistExpiry) > 0) {
        auto ta = pb::adopt(pbPriorityMapLowest(imp->blacklistExpiry, &prio));
        if (prio > now) {
            next = prio;
            hasNext = true;
            break;
        }
        pbPriorityMapDelAt(&imp->blacklistExpiry, 0);
        pbDictDelObjKey(&imp->blacklist, ta.get());
    }
    // 11. Ended queries move to the cache.
    now = pb___Timestamp();
    // The cache timeouts come from the applied options when the end is noticed, not from those the
    // look-up was created with.
    auto applied = pb::adopt(inOptionsDnsOptions(imp->appliedOptions));
    for (PB_INT i = 0; i < pbVectorLength(imp->pendingQueries);) {
        auto held = pb::adopt(pbVectorObjAt(imp->pendingQueries, i));
        pbObj *query = held.get();
        const KindOps &ops = kOps[kindOf(query)];
        if (!ops.end(query)) {
            i++;
            continue;
        }
        // Failures are cached too, under their own timeout, so a failing question is not asked
        // again at once. A timeout of 0 gives a deadline of now, and the cache expiry below drops
        // the look-up in this same pass.
        PB_INT ttl = ops.error(query) ? inDnsOptionsNegativeCacheTimeout(applied.get())
                                      : inDnsOptionsCacheTimeout(applied.get());
        pbPriorityMapSet(&imp->queryExpiry, deadlineAfter(now, ttl), query);
        pbVectorDelAt(&imp->pendingQueries, i);
    }
    // 12. Cache expiry.
    while (pbPriorityMapLength(imp->queryExpiry) > 0) {
        auto query = pb::adopt(pbPriorityMapLowest(imp->queryExpiry, &prio));
        if (prio > now) {
            // Keeps the earlier of the two maps' deadlines: with 1500 from the blacklist and 1200
            // here, the timer is set for 1200.
            if (!hasNext || prio < next) next = prio;
            hasNext = true;
            break;
        }
        pbPriorityMapDelAt(&imp->queryExpiry, 0);
        dropFromDicts(imp, query.get());
    }
    // 13. One timer for the earliest deadline; a saturated one is never reached.
    if (!hasNext) return;
    if (next == PB_INT_MAX) pbTimerScheduleInfinite(imp->timer);
    else pbTimerScheduleAt(imp->timer, next);
}

// Entry from the process, on whatever thread runs it; the guard makes it wait for creation,
// look-ups and readers to leave the monitor.
void stackImpProcessFunc(pbObj *argument)
{
    in___StackImp *imp = in___StackImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);
    stackImpPass(imp);
}

// Withdraws the registrations and the timer first, while the signalable and the interfaces are
// still held, then releases the fields. The null tests let it take an object whose creation did
// not get to every field.
void stackImpFree(pbObj *obj)
{
    in___StackImp *imp = in___StackImpFrom(obj);
    if (imp->signalable) {
        in___NwUtilInterfacesUpdateDelSignalable(imp->signalable);
        for (PB_INT i = 0; imp->interfaces && i < pbVectorLength(imp->interfaces); i++)
            {
                auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(imp->interfaces, i)));
                inNwInterfaceUpdateDelSignalable(nwi.get(), imp->signalable);
            }
    }
    if (imp->timer) {
        pbTimerUnschedule(imp->timer);
        pbTimerRelease(imp->timer);
    }
    pbObj **fields[] = {(pbObj **)&imp->trs,
                        (pbObj **)&imp->reporter,
                        (pbObj **)&imp->signalable,
                        (pbObj **)&imp->process,
                        (pbObj **)&imp->monitor,
                        (pbObj **)&imp->updateSignal,
                        (pbObj **)&imp->options,
                        (pbObj **)&imp->address,
                        (pbObj **)&imp->extPrimaryInterface,
                        (pbObj **)&imp->interfaces,
                        (pbObj **)&imp->appliedOptions,
                        (pbObj **)&imp->blacklist,
                        (pbObj **)&imp->blacklistExpiry,
                        (pbObj **)&imp->pendingQueries,
                        (pbObj **)&imp->queryExpiry,
                        (pbObj **)&imp->queries[0],
                        (pbObj **)&imp->queries[1],
                        (pbObj **)&imp->queries[2],
                        (pbObj **)&imp->interfacesTrs};
    for (pbObj **f : fields)
        if (*f) pbObjRelease(*f);
}

/* The dispatch of all three kinds: the found look-up, or a new one entered and started. */
pbObj *dispatch(in___StackImp *imp, Kind k, pbObj *key, trAnchor *optionalAnchor,
                pbObj *(*create)(inDnsOptions *, pbObj *, trAnchor *))
{
    // The reference is declared outside the guarded block because the look-up is still needed
    // after the monitor is left.
    const KindOps &ops = kOps[k];
    pb::Ref<pbObj> query;
    {
        pb::MonitorGuard guard(imp->monitor);
        // A hit may be pending or already ended; the caller gets it either way, with its own
        // anchor tied to the existing trace.
        if (pbObj *found = pbDictObjKey(imp->queries[k], key)) {
            if (optionalAnchor) ops.traceCompleteAnchor(found, optionalAnchor);
            return found;
        }
        // The applied options exist by now, since creation runs a pass before it returns the
        // stack.
        auto dns = pb::adopt(inOptionsDnsOptions(imp->appliedOptions));
        query = pb::adopt(create(dns.get(), key, optionalAnchor));
        // Registered before anything can end the look-up, so its end schedules the pass that
        // caches it.
        ops.endAddSignalable(query.get(), imp->signalable);
        // Entered before the monitor is left, so a second caller with the same question finds this
        // look-up even if it has not started yet.
        pbDictSetObjKey(&imp->queries[k], key, query.get());
        pbVectorAppendObj(&imp->pendingQueries, query.get());
        // A disabled kind still yields a look-up, ended with an error and never started. It is
        // already in the pending list, so the next pass caches it under the negative timeout.
        if (ops.disabled(dns.get())) {
            ops.errorSet(query.get());
            return query.release();
        }
    }
    ops.start(query.get());
    return query.release();
}

}  // namespace

PB_TYPE_DEFINE(in, IN___STACK_IMP, in___StackImp, in___StackImp, stackImpFree, nullptr, nullptr);

extern "C" {

// Builds the fields the pass relies on, then runs the first pass on the caller's thread, so
// address, interfaces and up are settled on return.
in___StackImp *in___StackImpCreate(inOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(in___StackImpCreateObj());
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, stackImpProcessFunc, in___StackImpObj(imp.get()),
                                      "in___StackImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->timer = pbTimerCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->updateSignal = pbSignalCreate();
    imp->options = inOptionsRetain(options);
    imp->blacklist = pbDictCreate();
    imp->blacklistExpiry = pbPriorityMapCreate();
    imp->pendingQueries = pbVectorCreate();
    imp->queryExpiry = pbPriorityMapCreate();
    for (auto &dict : imp->queries) dict = pbDictCreate();
    imp->trs = trStreamCreateCstr("IN_STACK", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    imp->reporter = csStatusReporterCreate(anchor.get());
    csStatusReporterSetUp(imp->reporter, PB_FALSE);
    // The first pass registers the signalable, which can schedule the process on another thread at
    // once; the monitor makes that pass wait for this one.
    pb::MonitorGuard guard(imp->monitor);
    stackImpPass(imp.get());
    return imp.release();
}

// Stops the updates but frees nothing; the last stored values stay readable.
void in___StackImpHalt(in___StackImp *imp)
{
    PB_ASSERT(imp);
    trStreamTextCstr(imp->trs, "[in___StackImpHalt()]", -1);
    // Halted before the timer is unscheduled, because a pass arms the timer: in the other order,
    // one more pass could arm it again.
    pbProcessHalt(imp->process);
    pbTimerUnschedule(imp->timer);
}

// Takes no monitor, as the stream is set at creation and not replaced until the object is freed.
// The same holds for the reporter in the status getter.
void in___StackImpTraceCompleteAnchor(in___StackImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    trAnchorComplete(anchor, imp->trs);
}

csStatus *in___StackImpCsStatus(in___StackImp *imp)
{
    PB_ASSERT(imp);
    return csStatusReporterStatus(imp->reporter);
}

void in___StackImpUpdateAddSignalable(in___StackImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->updateSignal, signalable);
}

// Acts on the current signal only; a registration made before the last pass went with the signal
// that pass asserted.
void in___StackImpUpdateDelSignalable(in___StackImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->updateSignal, signalable);
}

inOptions *in___StackImpOptions(in___StackImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return inOptionsRetain(imp->options);
}

void in___StackImpSetOptions(in___StackImp *imp, inOptions *options)
{
    PB_ASSERT(imp);
    PB_ASSERT(options);
    // Declared outside the guarded block so that the old options are released after the monitor is
    // left.
    pb::Ref<inOptions> old;
    {
        pb::MonitorGuard guard(imp->monitor);
        old = pb::adopt(imp->options);
        imp->options = inOptionsRetain(options);
    }
    // The pass compares by identity, so an equal but distinct object counts as new options.
    // Setting the same object again still runs a pass and wakes the registrations.
    pbProcessSchedule(imp->process);
}

// Each non-null slot must hold null or a reference the caller owns, because its content is adopted
// and released; an uninitialised pointer must not be passed.
void in___StackImpConfiguration(in___StackImp *imp, inOptions **options, inAddress **address,
                                inNwInterface **primaryInterface, pbVector **interfaces, PB_BOOL *up)
{
    PB_ASSERT(imp);
    // Declared before the guard and so destroyed after it: the caller's old objects are released
    // with the monitor already left.
    pb::Ref<pbObj> old[4];
    pb::MonitorGuard guard(imp->monitor);
    auto put = [&old](auto **slot, auto *value, int i) {
        if (!slot) return;
        old[i] = pb::adopt(reinterpret_cast<pbObj *>(*slot));
        *slot = value ? reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(
                            pbObjRetain(reinterpret_cast<pbObj *>(value)))
                      : nullptr;
    };
    put(options, imp->options, 0);
    put(address, imp->address, 1);
    put(primaryInterface, imp->extPrimaryInterface, 2);
    put(interfaces, imp->interfaces, 3);
    if (up) *up = imp->up;
}

// Returns a retained reference, or null while the stack has no address.
inAddress *in___StackImpAddress(in___StackImp *imp)
{
    inAddress *address = nullptr;
    in___StackImpConfiguration(imp, nullptr, &address, nullptr, nullptr, nullptr);
    return address;
}

PB_BOOL in___StackImpHasAddress(in___StackImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return imp->address != nullptr;
}

inNwInterface *in___StackImpPrimaryInterface(in___StackImp *imp)
{
    inNwInterface *primary = nullptr;
    in___StackImpConfiguration(imp, nullptr, nullptr, &primary, nullptr, nullptr);
    return primary;
}

PB_BOOL in___StackImpHasPrimaryInterface(in___StackImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return imp->extPrimaryInterface != nullptr;
}

// Gives an empty vector where the stack holds none, so callers can iterate without a null test.
pbVector *in___StackImpInterfacesVector(in___StackImp *imp)
{
    pbVector *interfaces = nullptr;
    in___StackImpConfiguration(imp, nullptr, nullptr, nullptr, &interfaces, nullptr);
    return interfaces ? interfaces : pbVectorCreate();
}

PB_BOOL in___StackImpUp(in___StackImp *imp)
{
    PB_BOOL up = PB_FALSE;
    in___StackImpConfiguration(imp, nullptr, nullptr, nullptr, nullptr, &up);
    return up;
}

// The name is the key as given; whether two spellings share a look-up is up to the comparison of
// the dict.
in___DnsQueryAddressesImp *in___StackImpDnsQueryAddresses(in___StackImp *imp, pbString *domainName,
                                                          trAnchor *optionalAnchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(domainName);
    return in___DnsQueryAddressesImpFrom(
        dispatch(imp, kAddresses, pbStringObj(domainName), optionalAnchor, [](inDnsOptions *o, pbObj *k, trAnchor *a) {
            return in___DnsQueryAddressesImpObj(in___DnsQueryAddressesImpCreate(o, pbStringFrom(k), a));
        }));
}

in___DnsQueryDomainNamesImp *in___StackImpDnsQueryDomainNames(in___StackImp *imp, inAddress *address,
                                                              trAnchor *optionalAnchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(address);
    return in___DnsQueryDomainNamesImpFrom(
        dispatch(imp, kDomainNames, inAddressObj(address), optionalAnchor, [](inDnsOptions *o, pbObj *k, trAnchor *a) {
            return in___DnsQueryDomainNamesImpObj(in___DnsQueryDomainNamesImpCreate(o, inAddressFrom(k), a));
        }));
}

in___DnsQuerySrvImp *in___StackImpDnsQuerySrv(in___StackImp *imp, pbString *service, trAnchor *optionalAnchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(service);
    return in___DnsQuerySrvImpFrom(
        dispatch(imp, kSrv, pbStringObj(service), optionalAnchor, [](inDnsOptions *o, pbObj *k, trAnchor *a) {
            return in___DnsQuerySrvImpObj(in___DnsQuerySrvImpCreate(o, pbStringFrom(k), a));
        }));
}

// Enters the address with a deadline taken from the newest options: at 5000 with a timeout of
// 30000 it expires at 35000. With the blacklist disabled nothing is entered and no pass is
// scheduled.
void in___StackImpTcpBlacklist(in___StackImp *imp, inTcpAddress *tcpAddress)
{
    PB_ASSERT(imp);
    PB_ASSERT(tcpAddress);
    {
        pb::MonitorGuard guard(imp->monitor);
        auto tcp = pb::adopt(inOptionsTcpOptions(imp->options));
        if (!inTcpOptionsBlacklistEnabled(tcp.get())) return;
        PB_INT expiry = deadlineAfter(pb___Timestamp(), inTcpOptionsBlacklistTimeout(tcp.get()));
        pbDictSetObjKey(&imp->blacklist, inTcpAddressObj(tcpAddress), inTcpAddressObj(tcpAddress));
        pbPriorityMapSet(&imp->blacklistExpiry, expiry, inTcpAddressObj(tcpAddress));
    }
    // The pass takes the new deadline into account when it sets the timer.
    pbProcessSchedule(imp->process);
}

// Looks only at membership: an address counts as blacklisted until a pass removes it, and
// disabling the blacklist does not clear the entries already there.
PB_BOOL in___StackImpTcpIsBlacklisted(in___StackImp *imp, inTcpAddress *tcpAddress)
{
    PB_ASSERT(imp);
    PB_ASSERT(tcpAddress);
    pb::MonitorGuard guard(imp->monitor);
    return pbDictHasObjKey(imp->blacklist, inTcpAddressObj(tcpAddress));
}

}  // extern "C"
