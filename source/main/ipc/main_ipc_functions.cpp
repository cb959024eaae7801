/* The main module's IPC functions: the three plain requests, then the seven control functions,
   registered at start-up and unregistered in the same order at shutdown. */
#include "ipc/server/ipc_function_rows_internal.h"
#include "main/ipc/main_ipc_control_private.h"
#include "main/ipc/main_ipc_plain_request_private.h"
#include "main/main_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Binds each IPC function name to the payload form to decode and to the handler that takes it.
// Form and handler have to fit: operate() asserts a store for the set function and none for the
// other operations, so a wrong form would fail there on a client's call.
constexpr ipc___FunctionRow kFunctions[] = {
    {"mainConfigLoad", IPC___FUNCTION_PAYLOAD_NONE, main___IpcPlainRequestMainConfigLoad},
    {"mainConfigSave", IPC___FUNCTION_PAYLOAD_NONE, main___IpcPlainRequestMainConfigSave},
    {"mainTerminate", IPC___FUNCTION_PAYLOAD_NONE, main___IpcPlainRequestMainTerminate},
    {"mainControlStart", MAIN___IPC_CONTROL_START_PAYLOAD, main___ControlStart},
    {"mainControlStop", MAIN___IPC_CONTROL_OPERATION_PAYLOAD, main___IpcControlStop},
    {"mainControlConfig", MAIN___IPC_CONTROL_OPERATION_PAYLOAD, main___IpcControlConfig},
    {"mainControlConfigGather", MAIN___IPC_CONTROL_OPERATION_PAYLOAD, main___IpcControlConfigGather},
    {"mainControlConfigSet", MAIN___IPC_CONTROL_SET_PAYLOAD, main___IpcControlConfigSet},
    {"mainControlConfigLoad", MAIN___IPC_CONTROL_OPERATION_PAYLOAD, main___IpcControlConfigLoad},
    {"mainControlConfigSave", MAIN___IPC_CONTROL_OPERATION_PAYLOAD, main___IpcControlConfigSave},
};

ipc___FunctionRows *mainIpcFunctions = nullptr;

}  // namespace

extern "C" {

// Handlers may be called from here on, so main___IpcControlStartup() has to come first: the
// control handlers use its keys and monitor.
void main___IpcFunctionsStartup(void) { mainIpcFunctions = ipc::functionRowsCreate(kFunctions); }

void main___IpcFunctionsShutdown(void) { pb::replace(&mainIpcFunctions, nullptr); }

}  // extern "C"
