/* The ODBC driver list over IPC: the function "miscOdbcInfo", whose info objects answer their
   requests themselves once the enumeration has run. */
#include "misc/misc_private.h"
#include "misc/odbc_info/misc_odbc_info.h"

#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipc___FunctionRows *odbcInfoIpcFunction = nullptr;

/* The info object answers; the payload is not read, as ever. */
void misc___OdbcInfo(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    PB_ASSERT(request);
    pb::adopt(miscOdbcInfoTryCreateWithIpcServerRequest(request));
}

}  // namespace

extern "C" {

void misc___OdbcInfoIpcStartup(void)
{
    static constexpr ipc___FunctionRow kRows[] = {{"miscOdbcInfo", IPC___FUNCTION_PAYLOAD_RAW, misc___OdbcInfo}};
    odbcInfoIpcFunction = ipc::functionRowsCreate(kRows);
}

void misc___OdbcInfoIpcShutdown(void) { pb::replace(&odbcInfoIpcFunction, nullptr); }

}  // extern "C"
