/* The ODBC driver list's implementation object and the driver manager calls it makes, as one
   table a test can replace in-process for returns the driver manager does not give on demand. */
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "ipc/server/ipc_server_request.h"
#include "misc/odbc_info/misc_odbc_info_result.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_sort.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

typedef struct misc___OdbcCalls {
    SQLRETURN (*allocHandle)(SQLSMALLINT handleType, SQLHANDLE inputHandle, SQLHANDLE *outputHandle);
    SQLRETURN (*setEnvAttr)(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    SQLRETURN (*drivers)(SQLHENV environment, SQLUSMALLINT direction, SQLCHAR *description,
                         SQLSMALLINT descriptionMax, SQLSMALLINT *descriptionLength, SQLCHAR *attributes,
                         SQLSMALLINT attributesMax, SQLSMALLINT *attributesLength);
    SQLRETURN (*freeHandle)(SQLSMALLINT handleType, SQLHANDLE handle);
} misc___OdbcCalls;

/* The table every enumeration starts from; null restores the system's. */
void misc___OdbcCallsSet(const misc___OdbcCalls *calls);

typedef struct misc___OdbcInfoImp misc___OdbcInfoImp;

/* Takes a reference to trs; the process is not scheduled yet. */
misc___OdbcInfoImp *misc___OdbcInfoImpCreate(trStream *trs);
/* Before the schedule: the enumeration answers the request and runs even when halted. */
void misc___OdbcInfoImpAttachRequest(misc___OdbcInfoImp *imp, ipcServerRequest *request);
void misc___OdbcInfoImpSchedule(misc___OdbcInfoImp *imp);
/* The public object's end: an enumeration that has not run yet never runs. */
void misc___OdbcInfoImpHalt(misc___OdbcInfoImp *imp);

trStream *misc___OdbcInfoImpTrStream(misc___OdbcInfoImp *imp);
PB_BOOL misc___OdbcInfoImpEnd(misc___OdbcInfoImp *imp);
void misc___OdbcInfoImpEndAddSignalable(misc___OdbcInfoImp *imp, pbSignalable *signalable);
void misc___OdbcInfoImpEndDelSignalable(misc___OdbcInfoImp *imp, pbSignalable *signalable);
struct miscOdbcInfoResult *misc___OdbcInfoImpResult(misc___OdbcInfoImp *imp);
/* Whether the process has made its last run. */
PB_BOOL misc___OdbcInfoImpProcessEnded(misc___OdbcInfoImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC___ODBC_INFO_IMP, misc___OdbcInfoImp, misc___OdbcInfoImp);
