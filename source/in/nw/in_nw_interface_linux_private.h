/* in___NwInterfaceImp: one network interface on Linux. Its process polls the interface every
   5000 ms through the kernel table (in_nw_kernel.h), publishes the result as the current state and
   fires the update signal when it changes; asked to end, it publishes an ended state and halts. */
#pragma once

#include "in/nw/in_nw_interface_state.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct in___NwInterfaceImp in___NwInterfaceImp;

/* canSetStatus must be true. Polls once in the calling thread before it returns. */
in___NwInterfaceImp *in___NwInterfaceImpCreate(pbString *identifier, PB_BOOL canSetStatus, trAnchor *anchor);
void in___NwInterfaceImpHalt(in___NwInterfaceImp *imp);
void in___NwInterfaceImpSetEnd(in___NwInterfaceImp *imp);

pbString *in___NwInterfaceImpIdentifier(in___NwInterfaceImp *imp);
inNwInterfaceState *in___NwInterfaceImpState(in___NwInterfaceImp *imp);
void in___NwInterfaceImpUpdateAddSignalable(in___NwInterfaceImp *imp, pbSignalable *signalable);
void in___NwInterfaceImpUpdateDelSignalable(in___NwInterfaceImp *imp, pbSignalable *signalable);
void in___NwInterfaceImpTraceCompleteAnchor(in___NwInterfaceImp *imp, trAnchor *anchor);
/* *index is -1 first, the kernel index on success. */
PB_BOOL in___NwInterfaceImpTryResolveInterfaceIndex(in___NwInterfaceImp *imp, PB_INT *index);

/* The changes: each runs under the monitor, fails once the state has ended, and makes the next
   poll run at once after an address change. Kernel calls go through the table. */
PB_BOOL in___NwInterfaceImpTrySetStatus(in___NwInterfaceImp *imp, PB_INT status);
/* A given network must contain the address. IPv4 is announced with three gratuitous ARP frames. */
PB_BOOL in___NwInterfaceImpTrySetLayer3UnicastAddress(in___NwInterfaceImp *imp, inAddress *address,
                                                      inNetwork *optionalNetwork);
/* Deletes with the prefix length the last poll saw, the full length when it saw none. */
PB_BOOL in___NwInterfaceImpTryDelLayer3UnicastAddress(in___NwInterfaceImp *imp, inAddress *address);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN___NW_INTERFACE_IMP, in___NwInterfaceImp, in___NwInterfaceImp);
