/* The host rule of the client options, which their fuzz target checks restored hosts against. */
#pragma once

#include "ipc/client/ipc_client_options.h"

PB_EXTERN_C_BEGIN

/* A domain name that IDNA accepts, or an IP address in text form. */
PB_BOOL ipc___ClientOptionsHostOk(pbString *host);

PB_EXTERN_C_END
