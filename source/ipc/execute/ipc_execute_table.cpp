/* The execute table: the execute tool's instance of the registry (ipc_registry_private.h). */
#include "ipc/execute/ipc_execute_private.h"

#include "ipc/client/ipc_client_session.h"
#include "ipc/ipc_private.h"
#include "pb/sys/pb_abort.h"

namespace {

// Puts typed functions for client commands over one shared registry, which startup must set up
// before the others are called. Registration stores the command's function under the registry's
// general function type, and the invoke function turns it back before the call.
ipc___Registry commands = {};

}  // namespace

extern "C" {

void ipc___ExecuteTableStartup(void) { ipc___RegistryStartup(&commands); }

void ipc___ExecuteTableShutdown(void) { ipc___RegistryShutdown(&commands); }

ipc___RegistryRecord *ipc___ExecuteTableRegister(pbString *name, ipcExecuteInvokeFunc executeInvokeFunc,
                                                 pbObj *closure)
{
    // The general type serves for storage only: calling through it, without the cast back, would
    // be undefined behaviour.
    return ipc___RegistryEnter(&commands, name, reinterpret_cast<ipc___RegistryFunc>(executeInvokeFunc), closure);
}

void ipc___ExecuteTableUnregister(ipc___RegistryRecord *rec) { ipc___RegistryLeave(&commands, rec); }

// The caller clears *ambiguous beforehand, as the tool does. With "sendFile" and "sendText"
// registered, "send" gives null and sets it, while "sendF" finds the first.
ipc___RegistryRecord *ipc___ExecuteTableRecord(pbString *name, PB_BOOL *ambiguous)
{
    return ipc___RegistryLookupPrefix(&commands, name, ambiguous);
}

PB_BOOL ipc___ExecuteRecordInvoke(ipc___RegistryRecord *rec, ipcClientSession *sess, pbVector *argv,
                                  pbMessageSink *out, pbSignal *optionalAbortSignal)
{
    PB_ASSERT(rec);
    PB_ASSERT(sess);
    PB_ASSERT(argv);
    PB_ASSERT(pbVectorContainsOnly( argv, pbStringSort() ));
    PB_ASSERT(out);
    // Registered through ipc___ExecuteTableRegister only, so the cast restores the type it had.
    auto invoke = reinterpret_cast<ipcExecuteInvokeFunc>(ipc___RegistryRecordFunc(rec));
    // The closure is passed on without a reference taken here, so the caller holds rec until the
    // command returns.
    return invoke(ipc___RegistryRecordClosure(rec), sess, argv, out, optionalAbortSignal);
}

}  // extern "C"
