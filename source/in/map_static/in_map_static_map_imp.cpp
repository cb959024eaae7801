/* The static map's state machine. Each step holds the monitor throughout and runs the handler of
   the current state again while a handler moves the state on; the DNS query is the only wait. */
#include "in/map_static/in_map_static_map_private.h"
#include "in/map_static/in_map_static_options_private.h"

#include "in/dns/in_dns_query_addresses.h"
#include "in/in_private.h"
#include "in/map_static/in_map_static_map_result.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "tr/tr_stream.h"

// Maps one local TCP or UDP address to the host and port that the static options give for it. The
// host is used directly if it is a literal address and is looked up by DNS otherwise; the first
// address of the same IP version as the local one is combined with the mapped port. The handlers
// pass their findings on through the int fields and leave the outcome in the ext fields. The
// process function drives them under the monitor, and the end signal is asserted only when the
// outcome is final.
struct in___MapStaticMapImp {
    pbObj obj;
    trStream *traceStream;
    pbProcess *isProcess;
    pbSignalable *isSignalable;
    pbMonitor *monitor;
    inMapStaticStack *stack;
    inMapStaticOptions *options;
    inStack *ipStack;
    // Exactly one of the two local addresses is set, and which one it is decides between TCP and
    // UDP in every later step.
    inTcpAddress *localTcpAddress;
    inUdpAddress *localUdpAddress;
    pbSignal *extEndSignal;
    // Stays at -1 until a handler calls finish.
    PB_INT extResult;
    // Of the two mapped addresses, only the one of the local address's protocol is set, and only
    // when the result is mapped.
    inTcpAddress *extMappedLocalTcpAddress;
    inUdpAddress *extMappedLocalUdpAddress;
    // The fields from here on are working data of the steps; no getter reads them.
    PB_INT intState;
    inAddress *intLocalInAddress;
    // Stays null when the host is a literal address or is missing.
    inDnsQueryAddresses *intQueryAddresses;
    pbVector *intAddresses;
    inAddress *intAddress;
};

namespace {

// The state only moves upwards. A host name goes 0, 1, 2, 3, 4, while a literal address skips the
// query and goes 0, 2, 3, 4. A failure in any state before the end jumps straight to 4.
enum : PB_INT { kStateNull = 0, kStateQuery = 1, kStateAddresses = 2, kStateAddress = 3, kStateEnd = 4 };

void mapStaticMapImpFree(pbObj *obj)
{
    auto *imp = (in___MapStaticMapImp *)obj;
    // A look-up still pending is shared: it must not keep waking a process that is gone.
    if (imp->intQueryAddresses && imp->isSignalable)
        inDnsQueryAddressesEndDelSignalable(imp->intQueryAddresses, imp->isSignalable);
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    // Has to stay after the deregistration above, which still uses the signalable.
    pb::replace(&imp->isSignalable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->stack, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->ipStack, nullptr);
    pb::replace(&imp->localTcpAddress, nullptr);
    pb::replace(&imp->localUdpAddress, nullptr);
    pb::replace(&imp->extEndSignal, nullptr);
    pb::replace(&imp->extMappedLocalTcpAddress, nullptr);
    pb::replace(&imp->extMappedLocalUdpAddress, nullptr);
    pb::replace(&imp->intLocalInAddress, nullptr);
    pb::replace(&imp->intQueryAddresses, nullptr);
    pb::replace(&imp->intAddresses, nullptr);
    pb::replace(&imp->intAddress, nullptr);
}

in___MapStaticMapImp *mapStaticMapImpChecked(in___MapStaticMapImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

// Only records the result and moves the state. The signal is asserted by the end handler, which
// the loop in the process function runs next.
void finish(in___MapStaticMapImp *imp, PB_INT result)
{
    imp->extResult = result;
    imp->intState = kStateEnd;
}

void in___MapStaticMapImpStateNull(in___MapStaticMapImp *imp)
{
    PB_ASSERT(!imp->intLocalInAddress);
    PB_ASSERT(!imp->intQueryAddresses);
    PB_ASSERT(!imp->intAddresses);
    PB_ASSERT(!imp->intAddress);
    // Only the IP part is kept, because its version later picks among the candidates; the port is
    // read again from the full address when it is mapped.
    imp->intLocalInAddress =
        imp->localTcpAddress ? inTcpAddressAddress(imp->localTcpAddress) : inUdpAddressAddress(imp->localUdpAddress);
    trStreamSetPropertyCstrStringFormatCstr(imp->traceStream, "inLocalInAddress", -1, "%o", -1,
                                            inAddressObj(imp->intLocalInAddress));
    auto host = pb::adopt(inMapStaticOptionsHost(imp->options));
    trStreamTextFormatCstr(imp->traceStream, "[in___MapStaticMapImpStateNull()] host: %s", -1, host.get());
    if (!host) return finish(imp, IN_MAP_STATIC_MAP_RESULT_ERROR_HOST);
    // A literal is put in a vector of one element, so it passes the same version check as
    // addresses from DNS.
    if (auto literal = pb::adopt(inAddressTryCreateFromString(host.get()))) {
        imp->intAddresses = pbVectorCreate();
        pbVectorAppendObj(&imp->intAddresses, inAddressObj(literal.get()));
        imp->intState = kStateAddresses;
        return;
    }
    auto anchor = pb::adopt(trAnchorCreate(imp->traceStream, 9));
    // Nothing waits here: the state change makes the loop run the query handler at once, and that
    // one registers for the end of the look-up.
    imp->intQueryAddresses = inDnsQueryAddressesCreate(imp->ipStack, host.get(), anchor.get());
    imp->intState = kStateQuery;
}

void in___MapStaticMapImpStateQuery(in___MapStaticMapImp *imp)
{
    PB_ASSERT(imp->intLocalInAddress);
    PB_ASSERT(imp->intQueryAddresses);
    // Leaving the state unchanged ends the loop and gives up the monitor. The end of the query
    // wakes the process, which comes back to this handler.
    if (!inDnsQueryAddressesEnd(imp->intQueryAddresses)) {
        inDnsQueryAddressesEndAddSignalable(imp->intQueryAddresses, imp->isSignalable);
        return;
    }
    trStreamTextCstr(imp->traceStream, "[in___MapStaticMapImpStateQuery()] inDnsQueryAddressesEnd(): true", -1);
    if (inDnsQueryAddressesError(imp->intQueryAddresses)) {
        trStreamSetNotable(imp->traceStream);
        trStreamTextCstr(imp->traceStream, "[in___MapStaticMapImpStateQuery()] inDnsQueryAddressesError(): true", -1);
        return finish(imp, IN_MAP_STATIC_MAP_RESULT_ERROR_DNS);
    }
    // An empty vector is not treated as a DNS error; the next handler then finds no candidate and
    // ends with the address version error.
    imp->intAddresses = inDnsQueryAddressesAddressesVector(imp->intQueryAddresses);
    imp->intState = kStateAddresses;
}

void in___MapStaticMapImpStateAddresses(in___MapStaticMapImp *imp)
{
    PB_ASSERT(imp->intAddresses);
    trStreamTextFormatCstr(imp->traceStream, "[in___MapStaticMapImpStateAddresses()] addresses: %o", -1,
                           pbVectorObj(imp->intAddresses));
    // The order of the list decides. With a local IPv6 address and the candidates IPv4, IPv6,
    // IPv6, index 0 is skipped, index 1 is taken and index 2 is not looked at.
    const PB_INT version = inAddressVersion(imp->intLocalInAddress);
    for (PB_INT i = 0; i < pbVectorLength(imp->intAddresses); i++) {
        auto candidate = pb::adopt(inAddressFrom(pbVectorObjAt(imp->intAddresses, i)));
        if (inAddressVersion(candidate.get()) != version) continue;
        // Hands the candidate's reference over to the field; skipped candidates are released by
        // their own scope.
        pb::replace(&imp->intAddress, candidate.release());
        imp->intState = kStateAddress;
        return;
    }
    // Reached when no candidate has the right version, which includes an empty list.
    finish(imp, IN_MAP_STATIC_MAP_RESULT_ERROR_IN_ADDRESS_VERSION);
}

void in___MapStaticMapImpStateAddress(in___MapStaticMapImp *imp)
{
    PB_ASSERT(imp->intAddress);
    PB_INT port = 0;
    if (imp->localTcpAddress) {
        // On failure the map ends before a mapped address is created, as the end handler's checks
        // require. If the options map port 5060 to 15060, the outcome is the chosen address with
        // port 15060.
        if (!in___MapStaticOptionsTryMapTcpPort(imp->options, inTcpAddressPort(imp->localTcpAddress), &port))
            return finish(imp, IN_MAP_STATIC_MAP_RESULT_ERROR_PORT);
        imp->extMappedLocalTcpAddress = inTcpAddressCreate(imp->intAddress, port);
        trStreamSetPropertyCstrStringFormatCstr(imp->traceStream, "inMappedLocalTcpAddress", -1, "%o", -1,
                                                inTcpAddressObj(imp->extMappedLocalTcpAddress));
    } else {
        // UDP ports are looked up separately from TCP ports, so the same number can map
        // differently for each.
        if (!in___MapStaticOptionsTryMapUdpPort(imp->options, inUdpAddressPort(imp->localUdpAddress), &port))
            return finish(imp, IN_MAP_STATIC_MAP_RESULT_ERROR_PORT);
        imp->extMappedLocalUdpAddress = inUdpAddressCreate(imp->intAddress, port);
        trStreamSetPropertyCstrStringFormatCstr(imp->traceStream, "inMappedLocalUdpAddress", -1, "%o", -1,
                                                inUdpAddressObj(imp->extMappedLocalUdpAddress));
    }
    finish(imp, IN_MAP_STATIC_MAP_RESULT_MAPPED);
}

void in___MapStaticMapImpStateEnd(in___MapStaticMapImp *imp)
{
    // Runs once per map: after the assertion of the signal below, the process function returns
    // before it reaches any handler.
    PB_ASSERT(!pbSignalAsserted( imp->extEndSignal ));
    PB_ASSERT(IN_MAP_STATIC_MAP_RESULT_OK( imp->extResult ));
    const bool mapped = imp->extResult == IN_MAP_STATIC_MAP_RESULT_MAPPED;
    // Comparing the two negations demands exactly one address: one set and one null gives false !=
    // true, which holds, while two nulls give true != true, which aborts.
    if (mapped)
        PB_ASSERT(!imp->extMappedLocalTcpAddress != !imp->extMappedLocalUdpAddress);
    else
        PB_ASSERT(!imp->extMappedLocalTcpAddress && !imp->extMappedLocalUdpAddress);
    if (!mapped) trStreamSetNotable(imp->traceStream);
    trStreamSetPropertyCstrString(imp->traceStream, "inMapStaticMapResult", -1,
                                  pb::adopt(inMapStaticMapResultToString(imp->extResult)).get());
    // Comes after the result and the address are set, so whoever it wakes can read the final
    // outcome.
    pbSignalAssert(imp->extEndSignal);
    // The working data is dropped now because the map object may live on long after its end. With
    // the query gone, the free function has no registration left to undo.
    pb::replace(&imp->intLocalInAddress, nullptr);
    pb::replace(&imp->intQueryAddresses, nullptr);
    pb::replace(&imp->intAddresses, nullptr);
}

void runState(in___MapStaticMapImp *imp)
{
    switch (imp->intState) {
        case kStateNull:
            return in___MapStaticMapImpStateNull(imp);
        case kStateQuery:
            return in___MapStaticMapImpStateQuery(imp);
        case kStateAddresses:
            return in___MapStaticMapImpStateAddresses(imp);
        case kStateAddress:
            return in___MapStaticMapImpStateAddress(imp);
        case kStateEnd:
            return in___MapStaticMapImpStateEnd(imp);
        default:
            PB_ABORT_MSG("static map state out of range");
    }
}

void mapStaticMapImpProcessFunc(pbObj *argument)
{
    PB_ASSERT(argument);
    // The extra reference keeps the object and its monitor alive for the whole step. The guard is
    // declared after it, so the monitor is left before this reference is dropped.
    auto imp = pb::retain(in___MapStaticMapImpFrom(argument));
    pb::MonitorGuard guard(imp->monitor);
    // A step that began before the halt took the monitor stops here.
    if (pbProcessHalted(imp->isProcess) || pbSignalAsserted(imp->extEndSignal)) return;
    PB_INT state;
    // Stops when a handler leaves the state as it found it, either waiting for DNS or done. For a
    // host name whose query is pending, the first step goes 0 to 1 and then stays at 1; after the
    // wake-up it goes 1, 2, 3, 4, and the end handler runs once and stays at 4.
    do {
        state = imp->intState;
        runState(imp.get());
    } while (imp->intState != state);
}

}  // namespace

PB_TYPE_DEFINE(in, IN___MAP_STATIC_MAP_IMP, in___MapStaticMapImp, in___MapStaticMapImp, mapStaticMapImpFree, nullptr,
               nullptr);

extern "C" {

in___MapStaticMapImp *in___MapStaticMapImpCreate(inMapStaticStack *stack, inStack *ipStack,
                                                 inTcpAddress *optionalLocalTcpAddress,
                                                 inUdpAddress *optionalLocalUdpAddress, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(ipStack);
    // Passing both local addresses, or neither, aborts.
    PB_ASSERT(!optionalLocalTcpAddress != !optionalLocalUdpAddress);
    auto imp = pb::adopt(in___MapStaticMapImpCreateObj());
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, mapStaticMapImpProcessFunc,
                                        in___MapStaticMapImpObj(imp.get()), "in___MapStaticMapImpProcessFunc");
    imp->isSignalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->monitor = pbMonitorCreate();
    imp->extEndSignal = pbSignalCreate();
    imp->extResult = -1;
    imp->intState = kStateNull;
    imp->stack = inMapStaticStackRetain(stack);
    // Read once, so all steps of this map work from the same options reference and do not ask the
    // stack again.
    imp->options = inMapStaticStackOptions(stack);
    imp->ipStack = inStackRetain(ipStack);
    imp->localTcpAddress = in::retained(optionalLocalTcpAddress);
    imp->localUdpAddress = in::retained(optionalLocalUdpAddress);

    imp->traceStream =
        trStreamCreateCstr(optionalLocalTcpAddress ? "IN_MAP_STATIC_MAP_TCP" : "IN_MAP_STATIC_MAP_UDP", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->traceStream);
    inMapStaticStackTraceCompleteAnchor(stack, pb::adopt(trAnchorCreate(imp->traceStream, 9)).get());
    inStackTraceCompleteAnchor(ipStack, pb::adopt(trAnchorCreate(imp->traceStream, 9)).get());
    // Both properties are written for either protocol, with null for the address that is not
    // there.
    trStreamSetPropertyCstrStringFormatCstr(
        imp->traceStream, "inLocalTcpAddress", -1, "%o", -1,
        optionalLocalTcpAddress ? inTcpAddressObj(optionalLocalTcpAddress) : nullptr);
    trStreamSetPropertyCstrStringFormatCstr(
        imp->traceStream, "inLocalUdpAddress", -1, "%o", -1,
        optionalLocalUdpAddress ? inUdpAddressObj(optionalLocalUdpAddress) : nullptr);

    // The first step runs on the caller's thread. With a literal host, or with none, the map has
    // already ended when creation returns, so a caller should check for the end and not only wait
    // for the signal.
    mapStaticMapImpProcessFunc(in___MapStaticMapImpObj(imp.get()));
    return imp.release();
}

void in___MapStaticMapImpHalt(in___MapStaticMapImp *imp)
{
    // Waits for a step in progress, since a step holds the monitor throughout. Later steps return
    // at once, so a map halted before its end keeps the result -1 and does not assert its end
    // signal. Halting twice aborts.
    pb::MonitorGuard guard(mapStaticMapImpChecked(imp)->monitor);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    pbProcessHalt(imp->isProcess);
    trStreamTextCstr(imp->traceStream, "[in___MapStaticMapImpHalt()]", -1);
}

void in___MapStaticMapImpTraceCompleteAnchor(in___MapStaticMapImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, mapStaticMapImpChecked(imp)->traceStream);
}

inMapStaticStack *in___MapStaticMapImpStack(in___MapStaticMapImp *imp)
{
    // Read without the monitor, like the other values fixed at creation: they stay in place until
    // the object is freed.
    return inMapStaticStackRetain(mapStaticMapImpChecked(imp)->stack);
}

inStack *in___MapStaticMapImpInStack(in___MapStaticMapImp *imp)
{
    return inStackRetain(mapStaticMapImpChecked(imp)->ipStack);
}

inTcpAddress *in___MapStaticMapImpLocalTcpAddress(in___MapStaticMapImp *imp)
{
    return in::retained(mapStaticMapImpChecked(imp)->localTcpAddress);
}

inUdpAddress *in___MapStaticMapImpLocalUdpAddress(in___MapStaticMapImp *imp)
{
    return in::retained(mapStaticMapImpChecked(imp)->localUdpAddress);
}

PB_BOOL in___MapStaticMapImpEnd(in___MapStaticMapImp *imp)
{
    pb::MonitorGuard guard(mapStaticMapImpChecked(imp)->monitor);
    return pbSignalAsserted(imp->extEndSignal);
}

void in___MapStaticMapImpEndAddSignalable(in___MapStaticMapImp *imp, pbSignalable *signalable)
{
    // Needs no monitor to read the field, because this signal is asserted at most once and is not
    // replaced by a new one.
    pbSignalAddSignalable(mapStaticMapImpChecked(imp)->extEndSignal, signalable);
}

void in___MapStaticMapImpEndDelSignalable(in___MapStaticMapImp *imp, pbSignalable *signalable)
{
    pbSignalDelSignalable(mapStaticMapImpChecked(imp)->extEndSignal, signalable);
}

PB_INT in___MapStaticMapImpResult(in___MapStaticMapImp *imp)
{
    pb::MonitorGuard guard(mapStaticMapImpChecked(imp)->monitor);
    // Meaningful only once the map has ended; before that the caller gets -1.
    return imp->extResult;
}

inTcpAddress *in___MapStaticMapImpMappedLocalTcpAddress(in___MapStaticMapImp *imp)
{
    pb::MonitorGuard guard(mapStaticMapImpChecked(imp)->monitor);
    // Null before the end, after a failure and for a UDP map; otherwise a new reference for the
    // caller to release.
    return in::retained(imp->extMappedLocalTcpAddress);
}

inUdpAddress *in___MapStaticMapImpMappedLocalUdpAddress(in___MapStaticMapImp *imp)
{
    pb::MonitorGuard guard(mapStaticMapImpChecked(imp)->monitor);
    return in::retained(imp->extMappedLocalUdpAddress);
}

}  // extern "C"
