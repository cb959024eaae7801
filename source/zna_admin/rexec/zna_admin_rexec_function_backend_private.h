/* Inside the library: the record behind a registration, the process-wide table the records are
   found in by name, and the lookup the remote execution server makes peers with. */
#pragma once

#include "pb/base/pb_dict.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___RexecFunctionBackendImp znaAdmin___RexecFunctionBackendImp;
typedef struct znaAdmin___RexecFunctionBackendTable znaAdmin___RexecFunctionBackendTable;

znaAdmin___RexecFunctionBackendImp *znaAdmin___RexecFunctionBackendImpCreate(
    pbString *functionName, znaAdminRexecFunctionCreatePeerFunc createPeerFunc, pbObj *closure);
pbString *znaAdmin___RexecFunctionBackendImpFunctionName(znaAdmin___RexecFunctionBackendImp *imp);
znaAdminRexecFunctionCreatePeerFunc znaAdmin___RexecFunctionBackendImpCreatePeerFunc(
    znaAdmin___RexecFunctionBackendImp *imp);
/* New reference or null. */
pbObj *znaAdmin___RexecFunctionBackendImpClosure(znaAdmin___RexecFunctionBackendImp *imp);

znaAdmin___RexecFunctionBackendTable *znaAdmin___RexecFunctionBackendTableCreate(void);
/* The name must not be registered yet. */
void znaAdmin___RexecFunctionBackendTableAdd(znaAdmin___RexecFunctionBackendTable *tb,
                                             znaAdmin___RexecFunctionBackendImp *be);
/* The name must be registered to this very record. */
void znaAdmin___RexecFunctionBackendTableDel(znaAdmin___RexecFunctionBackendTable *tb,
                                             znaAdmin___RexecFunctionBackendImp *be);
/* New reference or null. */
znaAdmin___RexecFunctionBackendImp *znaAdmin___RexecFunctionBackendTableLookup(
    znaAdmin___RexecFunctionBackendTable *tb, pbString *functionName);

/* The module's table (borrowed; null outside start-up and shutdown). */
znaAdmin___RexecFunctionBackendTable *znaAdmin___RexecFunctionBackendTableGlobal(void);

/* A peer of the function registered under the name, or null when there is none or it refused
   the parameters (null: an empty store). */
znaAdminRexecFunctionPeer *znaAdmin___RexecFunctionBackendTryCreatePeer(pbString *function, pbStore *parameters);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___REXEC_FUNCTION_BACKEND_IMP, znaAdmin___RexecFunctionBackendImp,
                znaAdmin___RexecFunctionBackendImp);
PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___REXEC_FUNCTION_BACKEND_TABLE, znaAdmin___RexecFunctionBackendTable,
                znaAdmin___RexecFunctionBackendTable);
