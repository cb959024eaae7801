/* inNwInterface: a network interface of the host, identified by its kernel name, with its live
   state and an update signal; the interface monitor (in_nw_interfaces_linux.h) makes them. */
#pragma once

#include "in/nw/in_nw_interface_state.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct inNwInterface inNwInterface;
typedef struct in___NwInterfaceImp in___NwInterfaceImp;

pbString *inNwInterfaceIdentifier(inNwInterface *nwi);
/* Named apart from the type inNwInterfaceState, which the plain name would hide. */
inNwInterfaceState *inNwInterfaceGetState(inNwInterface *nwi);
/* A registration serves one notification: the signal is replaced each time it fires. */
void inNwInterfaceUpdateAddSignalable(inNwInterface *nwi, pbSignalable *signalable);
void inNwInterfaceUpdateDelSignalable(inNwInterface *nwi, pbSignalable *signalable);
void inNwInterfaceTraceCompleteAnchor(inNwInterface *nwi, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_NW_INTERFACE, inNwInterface, inNwInterface);
