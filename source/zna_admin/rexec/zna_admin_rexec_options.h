/* What a remote execution runs: the function's name, its parameters and how long the daemon may
   hold one read before it answers. A copy-on-write value the client sends in its start request
   and the daemon restores; it compares by identity, not by value. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdminRexecOptions znaAdminRexecOptions;

#define ZNA_ADMIN_REXEC_OPTIONS_REQUEST_TIMEOUT_DEFAULT ((PB_INT)2000)

/* No parameters, the default request time-out. */
znaAdminRexecOptions *znaAdminRexecOptionsCreate(pbString *command);
znaAdminRexecOptions *znaAdminRexecOptionsCreateFrom(znaAdminRexecOptions *source);

/* "command", "parameters" when there are any, "requestTimeout" when not the default or full. */
pbStore *znaAdminRexecOptionsStore(znaAdminRexecOptions *options, PB_BOOL full);
/* Null without a "command" text; a negative or unreadable "requestTimeout" keeps the default. */
znaAdminRexecOptions *znaAdminRexecOptionsTryRestore(pbStore *store);

pbString *znaAdminRexecOptionsCommand(znaAdminRexecOptions *options);
void znaAdminRexecOptionsSetCommand(znaAdminRexecOptions **options, pbString *command);

/* Null when there are none. */
pbStore *znaAdminRexecOptionsParameters(znaAdminRexecOptions *options);
void znaAdminRexecOptionsSetParameters(znaAdminRexecOptions **options, pbStore *parameters);
PB_BOOL znaAdminRexecOptionsHasParameters(znaAdminRexecOptions *options);
void znaAdminRexecOptionsDelParameters(znaAdminRexecOptions **options);

/* Milliseconds, 0 or more; setting a value, the default's too, clears the default marker. */
PB_INT znaAdminRexecOptionsRequestTimeout(znaAdminRexecOptions *options);
void znaAdminRexecOptionsSetRequestTimeout(znaAdminRexecOptions **options, PB_INT requestTimeout);
PB_BOOL znaAdminRexecOptionsRequestTimeoutDefault(znaAdminRexecOptions *options);
void znaAdminRexecOptionsSetRequestTimeoutDefault(znaAdminRexecOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_REXEC_OPTIONS, znaAdminRexecOptions, znaAdminRexecOptions);
