/* The interface monitor: every 5000 ms it lists the interface names the kernel reports
   (getifaddrs and "/proc/net/dev"), makes an interface for each new name, asks vanished ones to
   end and drops ended ones; it offers the live list, lookup by identifier and an update signal. */
#pragma once

#include "in/nw/in_nw_interface.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* A registration serves one notification: the signal is replaced each time it fires. */
void inNwInterfacesUpdateAddSignalable(pbSignalable *signalable);
void inNwInterfacesUpdateDelSignalable(pbSignalable *signalable);
/* The live interfaces in identifier order. */
pbVector *inNwInterfacesVector(void);
inNwInterface *inNwInterfacesInterfaceByIdentifier(pbString *identifier);

PB_EXTERN_C_END
