/* Interfaces forward to their implementation; the last release halts its process. */
#include "in/nw/in_nw_interface.h"
#include "in/nw/in_nw_interface_private.h"

#include "in/in_private.h"
#include "in/nw/in_nw_interface_linux_private.h"
#include "in/nw/in_nw_interface_status.h"

struct inNwInterface {
    pbObj obj;
    in___NwInterfaceImp *imp;
};

namespace {

void interfaceFree(pbObj *obj)
{
    auto *nwi = (inNwInterface *)obj;
    if (nwi->imp) in___NwInterfaceImpHalt(nwi->imp);
    pb::replace(&nwi->imp, nullptr);
}

in___NwInterfaceImp *imp(inNwInterface *nwi)
{
    PB_ASSERT(nwi);
    return nwi->imp;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_NW_INTERFACE, inNwInterface, inNwInterface, interfaceFree, nullptr, nullptr);

extern "C" {

pbString *inNwInterfaceIdentifier(inNwInterface *nwi) { return in___NwInterfaceImpIdentifier(imp(nwi)); }

inNwInterfaceState *inNwInterfaceGetState(inNwInterface *nwi) { return in___NwInterfaceImpState(imp(nwi)); }

void inNwInterfaceUpdateAddSignalable(inNwInterface *nwi, pbSignalable *signalable)
{
    in___NwInterfaceImpUpdateAddSignalable(imp(nwi), signalable);
}

void inNwInterfaceUpdateDelSignalable(inNwInterface *nwi, pbSignalable *signalable)
{
    in___NwInterfaceImpUpdateDelSignalable(imp(nwi), signalable);
}

void inNwInterfaceTraceCompleteAnchor(inNwInterface *nwi, trAnchor *anchor)
{
    in___NwInterfaceImpTraceCompleteAnchor(imp(nwi), anchor);
}

PB_BOOL in___NwInterfaceTryResolveInterfaceIndex(inNwInterface *nwi, PB_INT *index)
{
    return in___NwInterfaceImpTryResolveInterfaceIndex(imp(nwi), index);
}

PB_BOOL in___NwInterfaceTrySetStatus(inNwInterface *nwi, PB_INT status)
{
    PB_ASSERT(IN_NW_INTERFACE_STATUS_OK( status ));
    return in___NwInterfaceImpTrySetStatus(imp(nwi), status);
}

PB_BOOL in___NwInterfaceTrySetLayer3UnicastAddress(inNwInterface *nwi, inAddress *inAddress, inNetwork *optionalInNetwork)
{
    PB_ASSERT(inAddress);
    PB_ASSERT(!optionalInNetwork || inNetworkContainsAddress( optionalInNetwork, inAddress ));
    return in___NwInterfaceImpTrySetLayer3UnicastAddress(imp(nwi), inAddress, optionalInNetwork);
}

PB_BOOL in___NwInterfaceTryDelLayer3UnicastAddress(inNwInterface *nwi, inAddress *inAddress)
{
    PB_ASSERT(inAddress);
    return in___NwInterfaceImpTryDelLayer3UnicastAddress(imp(nwi), inAddress);
}

inNwInterface *in___NwInterfaceCreate(in___NwInterfaceImp *implementation)
{
    PB_ASSERT(implementation);
    inNwInterface *nwi = inNwInterfaceCreateObj();
    nwi->imp = in___NwInterfaceImpRetain(implementation);
    return nwi;
}

}  // extern "C"
