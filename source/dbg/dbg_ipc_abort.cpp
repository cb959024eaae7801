/* "dbgAbort": the IPC function that ends the daemon with the crash report, for an operator who
   wants the abort file of a running process, and the registration of its client command. */
#include "dbg/dbg_private.h"
#include "ipc/execute/ipc_execute.h"
#include "ipc/function/ipc_function.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipcExecute *executeAbort = nullptr;
ipcFunction *functionAbort = nullptr;

/* Never answers: the client sees its session fail. */
void dbg___FunctionAbort(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    pb___Abort("Process aborted via IPC.", PB___SOURCE_FILE, __LINE__, nullptr);
}

}  // namespace

extern "C" {

void dbg___IpcAbortStartup(void)
{
    executeAbort = ipcExecuteCreateCstr("dbgAbort", -1, dbg___ExecuteAbort, nullptr);
    functionAbort = ipcFunctionCreateCstr("dbgAbort", -1, dbg___FunctionAbort, nullptr);
}

void dbg___IpcAbortShutdown(void)
{
    pb::replace(&executeAbort, nullptr);
    pb::replace(&functionAbort, nullptr);
}

}  // extern "C"
