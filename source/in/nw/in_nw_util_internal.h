/* The host's layer-3 unicast addresses, which the IPC access probe tries as local addresses and
   the IPC initialize tool offers its server. */
#pragma once

#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* Each address of every current interface once, in address order. */
pbVector *in___NwUtilGatherLayer3UnicastAddressesVector(void);

PB_EXTERN_C_END
