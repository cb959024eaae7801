/* "dbgAbort": the IPC function that ends the daemon with the crash report, for an operator who
   wants the abort file of a running process, and the registration of its client command. */
#include "dbg/dbg_private.h"
#include "ipc/execute/ipc_execute.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipcExecute *executeAbort = nullptr;
ipc___FunctionRows *abortFunctions = nullptr;

/* Never answers: the client sees its session fail. Whatever the payload holds, as ever. */
void dbg___FunctionAbort(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    PB_ASSERT(request);
    pb___Abort("Process aborted via IPC.", PB___SOURCE_FILE, __LINE__, nullptr);
}

constexpr ipc___FunctionRow kAbortRows[] = {
    {"dbgAbort", IPC___FUNCTION_PAYLOAD_RAW, dbg___FunctionAbort},
};

}  // namespace

extern "C" {

void dbg___IpcAbortStartup(void)
{
    executeAbort = ipcExecuteCreateCstr("dbgAbort", -1, dbg___ExecuteAbort, nullptr);
    abortFunctions = ipc::functionRowsCreate(kAbortRows);
}

void dbg___IpcAbortShutdown(void)
{
    pb::replace(&executeAbort, nullptr);
    pb::replace(&abortFunctions, nullptr);
}

}  // extern "C"
