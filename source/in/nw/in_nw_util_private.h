/* The address and interface choice of an IP stack over the current interfaces, one signalable's
   registration with the monitor and every interface. */
#pragma once

#include "in/nw/in_nw_interface.h"
#include "in/nw/in_nw_util_internal.h"
#include "in/stack/in_options.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

void in___NwUtilInterfacesUpdateAddSignalable(pbSignalable *signalable);
void in___NwUtilInterfacesUpdateDelSignalable(pbSignalable *signalable);

/* The chosen address or null, the primary interface or null, and a new vector of interfaces in
   identifier order, into the caller's variables (null on entry). */
void in___NwUtilFindAddressAndInterface(inOptions *options, inAddress *currentAddress,
                                        inNwInterface *currentPrimaryInterface, inAddress **address,
                                        inNwInterface **primaryInterface, pbVector **interfaces);

PB_EXTERN_C_END
