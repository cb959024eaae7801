/* The registration of a remote execution function: its name and the function that makes a peer
   for a start's parameters. The registration lasts as long as the handle; a name is registered
   once at a time. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "zna_admin/rexec/zna_admin_rexec_function_peer.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminRexecFunctionBackend znaAdminRexecFunctionBackend;

/* A new peer for the parameters, or null when the function does not start. */
typedef znaAdminRexecFunctionPeer *(*znaAdminRexecFunctionCreatePeerFunc)(pbObj *closure, pbStore *parameters);

znaAdminRexecFunctionBackend *znaAdminRexecFunctionBackendCreate(pbString *functionName,
                                                                 znaAdminRexecFunctionCreatePeerFunc createPeerFunc,
                                                                 pbObj *closure);
znaAdminRexecFunctionBackend *znaAdminRexecFunctionBackendCreateCstr(const char *functionName, PB_INT length,
                                                                     znaAdminRexecFunctionCreatePeerFunc createPeerFunc,
                                                                     pbObj *closure);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_REXEC_FUNCTION_BACKEND, znaAdminRexecFunctionBackend,
                znaAdminRexecFunctionBackend);
