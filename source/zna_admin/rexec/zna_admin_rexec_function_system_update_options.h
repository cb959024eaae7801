/* The start parameters of the remote function "systemUpdate": the product that asked for the
   update. A copy-on-write value; its store form is what a client sends. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminRexecFunctionSystemUpdateOptions znaAdminRexecFunctionSystemUpdateOptions;

znaAdminRexecFunctionSystemUpdateOptions *znaAdminRexecFunctionSystemUpdateOptionsCreate(pbString *initiator);
znaAdminRexecFunctionSystemUpdateOptions *znaAdminRexecFunctionSystemUpdateOptionsCreateFrom(
    znaAdminRexecFunctionSystemUpdateOptions *source);

/* "initiator". */
pbStore *znaAdminRexecFunctionSystemUpdateOptionsStore(znaAdminRexecFunctionSystemUpdateOptions *options);
/* Null unless "initiator" is a non-empty text. */
znaAdminRexecFunctionSystemUpdateOptions *znaAdminRexecFunctionSystemUpdateOptionsTryRestore(pbStore *store);

pbString *znaAdminRexecFunctionSystemUpdateOptionsInitiator(znaAdminRexecFunctionSystemUpdateOptions *options);
void znaAdminRexecFunctionSystemUpdateOptionsSetInitiator(znaAdminRexecFunctionSystemUpdateOptions **options,
                                                          pbString *initiator);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_REXEC_FUNCTION_SYSTEM_UPDATE_OPTIONS, znaAdminRexecFunctionSystemUpdateOptions,
                znaAdminRexecFunctionSystemUpdateOptions);
