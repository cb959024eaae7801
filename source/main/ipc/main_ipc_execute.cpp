/* The client commands "mainConfigLoad", "mainConfigSave" and "mainTerminate", registered with the
   execute tool from start-up to shutdown. */
#include "main/ipc/main_ipc_execute_private.h"

#include "ipc/client/ipc_client_request.h"
#include "ipc/execute/ipc_execute.h"
#include "main/main_private.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

/* Sends the request and waits for its end or the abort. A request the abort cut short has no
   error yet, but no answer either: it counts as failed. */
bool sendPlainRequest(ipcClientSession *session, const char *function, pbSignal *optionalAbortSignal)
{
    PB_ASSERT(session);
    auto request = pb::adopt(ipcClientRequestCreateCstr(session, function, -1, nullptr, nullptr));
    // One signal serves both the request's end and the abort, so a single wait covers the two.
    auto woken = pb::adopt(pbSignalCreate());
    auto wake = pb::adopt(pbSignalableCreateWithSignal(woken.get()));
    ipcClientRequestEndAddSignalable(request.get(), wake.get());
    if (optionalAbortSignal) pbSignalAddSignalable(optionalAbortSignal, wake.get());
    pbSignalWait(woken.get());
    // Both registrations are taken back before the local signalable goes, as the abort signal may
    // outlive this call.
    ipcClientRequestEndDelSignalable(request.get(), wake.get());
    if (optionalAbortSignal) pbSignalDelSignalable(optionalAbortSignal, wake.get());
    // The wake does not tell its cause, so the end is tested first and the error is read only for
    // a request that has ended.
    return ipcClientRequestEnd(request.get()) && !ipcClientRequestError(request.get());
}

struct Command {
    const char *name;
    ipcExecuteInvokeFunc invoke;
};

// The names are what the user calls in the execute tool; each function sends an IPC request of the
// same name.
constexpr Command kCommands[] = {
    {"mainConfigLoad", main___ConfigLoad},
    {"mainConfigSave", main___ConfigSave},
    {"mainTerminate", main___Terminate},
};
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

// Entry i belongs to kCommands[i]; the entries are null before start-up and after shutdown.
ipcExecute *mainIpcExecutes[kCommandCount] = {};

}  // namespace

extern "C" {

void main___IpcExecuteStartup(void)
{
    for (size_t i = 0; i < kCommandCount; i++)
        mainIpcExecutes[i] = ipcExecuteCreateCstr(kCommands[i].name, -1, kCommands[i].invoke, nullptr);
}

void main___IpcExecuteShutdown(void)
{
    for (ipcExecute *&command : mainIpcExecutes) {
        ipcExecuteRelease(command);
        command = nullptr;
    }
}

// The arguments and the message sink are ignored, so the result is the only report.
PB_BOOL main___ConfigLoad(pbObj *, ipcClientSession *session, pbVector *, pbMessageSink *, pbSignal *optionalAbortSignal)
{
    return sendPlainRequest(session, "mainConfigLoad", optionalAbortSignal);
}

PB_BOOL main___ConfigSave(pbObj *, ipcClientSession *session, pbVector *, pbMessageSink *, pbSignal *optionalAbortSignal)
{
    return sendPlainRequest(session, "mainConfigSave", optionalAbortSignal);
}

// Can report success because the daemon answers this request before it begins to terminate.
PB_BOOL main___Terminate(pbObj *, ipcClientSession *session, pbVector *, pbMessageSink *, pbSignal *optionalAbortSignal)
{
    return sendPlainRequest(session, "mainTerminate", optionalAbortSignal);
}

}  // extern "C"
