/* The internal functions of in_nw_interface.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/nw/in_nw_interface.h"

PB_EXTERN_C_BEGIN

PB_BOOL in___NwInterfaceTryResolveInterfaceIndex(inNwInterface *nwi, PB_INT *index);
PB_BOOL in___NwInterfaceTrySetStatus(inNwInterface *nwi, PB_INT status);
PB_BOOL in___NwInterfaceTrySetLayer3UnicastAddress(inNwInterface *nwi, inAddress *address, inNetwork *optionalNetwork);
PB_BOOL in___NwInterfaceTryDelLayer3UnicastAddress(inNwInterface *nwi, inAddress *address);
/* Only the interface monitor makes interfaces. */
inNwInterface *in___NwInterfaceCreate(in___NwInterfaceImp *imp);

PB_EXTERN_C_END
