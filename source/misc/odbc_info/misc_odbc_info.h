/* The installed ODBC drivers, enumerated once by a process of the object's own through the
   driver manager. Queries wait while the enumeration runs; releasing the object before it ran
   ends it without one. */
#pragma once

#include "ipc/server/ipc_server_request.h"
#include "misc/odbc_info/misc_odbc_info_result.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_sort.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct miscOdbcInfo miscOdbcInfo;

/* anchor (may be null) is completed with the object's trace stream. */
miscOdbcInfo *miscOdbcInfoCreate(trAnchor *anchor);
/* An object that answers the request with the list when the enumeration has run, and runs it
   when released too; the payload is not read. Never null. */
miscOdbcInfo *miscOdbcInfoTryCreateWithIpcServerRequest(ipcServerRequest *request);

void miscOdbcInfoTraceCompleteAnchor(miscOdbcInfo *info, trAnchor *anchor);

/* Whether the enumeration has finished. */
PB_BOOL miscOdbcInfoEnd(miscOdbcInfo *info);
void miscOdbcInfoEndAddSignalable(miscOdbcInfo *info, pbSignalable *signalable);
void miscOdbcInfoEndDelSignalable(miscOdbcInfo *info, pbSignalable *signalable);

/* Null until the enumeration has run. */
struct miscOdbcInfoResult *miscOdbcInfoResult(miscOdbcInfo *info);
PB_BOOL miscOdbcInfoHasResult(miscOdbcInfo *info);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_ODBC_INFO, miscOdbcInfo, miscOdbcInfo);
