/* The main module's IPC functions: the three plain requests, then the seven control functions,
   registered at start-up and unregistered in the same order at shutdown. */
#include "ipc/function/ipc_function.h"
#include "main/ipc/main_ipc_control_private.h"
#include "main/ipc/main_ipc_plain_request_private.h"
#include "main/main_private.h"

namespace {

struct Entry {
    const char *name;
    ipcFunctionInvokeFunc invoke;
};

constexpr Entry kFunctions[] = {
    {"mainConfigLoad", main___IpcPlainRequestMainConfigLoad},
    {"mainConfigSave", main___IpcPlainRequestMainConfigSave},
    {"mainTerminate", main___IpcPlainRequestMainTerminate},
    {"mainControlStart", main___ControlStart},
    {"mainControlStop", main___ControlStop},
    {"mainControlConfig", main___ControlConfig},
    {"mainControlConfigGather", main___ControlConfigGather},
    {"mainControlConfigSet", main___ControlConfigSet},
    {"mainControlConfigLoad", main___ControlConfigLoad},
    {"mainControlConfigSave", main___ControlConfigSave},
};
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

ipcFunction *mainIpcFunctions[kFunctionCount] = {};

}  // namespace

extern "C" {

void main___IpcFunctionsStartup(void)
{
    for (size_t i = 0; i < kFunctionCount; i++)
        mainIpcFunctions[i] = ipcFunctionCreateCstr(kFunctions[i].name, -1, kFunctions[i].invoke, nullptr);
}

void main___IpcFunctionsShutdown(void)
{
    for (ipcFunction *&function : mainIpcFunctions) {
        ipcFunctionRelease(function);
        function = nullptr;
    }
}

}  // extern "C"
