/* The ODBC driver list over IPC: the function "miscOdbcInfo", whose info objects answer their
   requests themselves once the enumeration has run. */
#include "misc/misc_private.h"
#include "misc/odbc_info/misc_odbc_info.h"

#include "ipc/function/ipc_function.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipcFunction *odbcInfoIpcFunction = nullptr;

void misc___OdbcInfo(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    pb::adopt(miscOdbcInfoTryCreateWithIpcServerRequest(request));
}

}  // namespace

extern "C" {

void misc___OdbcInfoIpcStartup(void)
{
    odbcInfoIpcFunction = ipcFunctionCreateCstr("miscOdbcInfo", -1, misc___OdbcInfo, nullptr);
}

void misc___OdbcInfoIpcShutdown(void) { pb::replace(&odbcInfoIpcFunction, nullptr); }

}  // extern "C"
