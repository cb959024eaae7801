/* The IPC module's dated configuration migration: the update function the update table calls,
   named here for the tests and the fuzz target. It takes the caller's document variable. */
#pragma once

#include "cs/update/cs_update.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

/* 2022-04-01 (to "ipc" 3.0): clients and servers read their TLS stack from "insStackName", which
   older configurations named "inTlsStackName". */
void ipc___Csupdate20220401Func(pbObj *closure, csUpdate **update);

PB_EXTERN_C_END
