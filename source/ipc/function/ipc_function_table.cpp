/* The function table: the server's instance of the registry (ipc_registry_private.h). */
#include "ipc/function/ipc_function_table.h"
#include "ipc/function/ipc_function_table_private.h"

#include "ipc/ipc_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Binds one shared registry object to typed entry points for IPC functions. Registration stores
// the handler with its type erased, and the invoke call restores the type and runs the handler
// from a record alone, without going back to the registry. The queries at the end read names from
// the same object, so start-up has to come before them and before the first registration.
ipc___Registry functions = {};

}  // namespace

extern "C" {

void ipc___FunctionTableStartup(void) { ipc___RegistryStartup(&functions); }

void ipc___FunctionTableShutdown(void) { ipc___RegistryShutdown(&functions); }

ipc___RegistryRecord *ipc___FunctionTableRegister(pbString *functionName, ipcFunctionInvokeFunc functionInvokeFunc,
                                                  pbObj *closure)
{
    return ipc___RegistryEnter(&functions, functionName, reinterpret_cast<ipc___RegistryFunc>(functionInvokeFunc),
                               closure);
}

void ipc___FunctionTableUnregister(ipc___RegistryRecord *rec) { ipc___RegistryLeave(&functions, rec); }

ipc___RegistryRecord *ipc___FunctionTableRecord(pbString *functionName)
{
    return ipc___RegistryLookup(&functions, functionName);
}

// Takes no monitor and no reference of its own: the caller keeps the record until the handler
// returns, even if it is unregistered meanwhile.
void ipc___FunctionRecordInvoke(ipc___RegistryRecord *rec, ipcServerRequest *req)
{
    PB_ASSERT(rec);
    PB_ASSERT(req);
    // Registered through ipc___FunctionTableRegister only, so the cast restores the type it had.
    auto invoke = reinterpret_cast<ipcFunctionInvokeFunc>(ipc___RegistryRecordFunc(rec));
    invoke(ipc___RegistryRecordClosure(rec), req);
}

pbVector *ipcFunctionTableFunctionNamesVector(void) { return ipc___RegistryNamesVector(&functions); }

PB_BOOL ipcFunctionTableHasFunction(pbString *functionName) { return ipc___RegistryHas(&functions, functionName); }

pbStore *ipcFunctionTableStore(void)
{
    // A snapshot: the registry's monitor is no longer held in the loop, so a function registered
    // or removed meanwhile does not change this result.
    auto names = pb::adopt(ipcFunctionTableFunctionNamesVector());
    auto store = pb::adopt(pbStoreCreate());
    auto empty = pb::adopt(pbStoreCreate());
    for (PB_INT i = 0; i < pbVectorLength(names.get()); i++) {
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i)));
        // One empty store serves as the value for every name. With no names registered the loop
        // does not run and the result is itself empty.
        pbStoreSetStore(store.ptr(), name.get(), empty.get());
    }
    return store.release();
}

}  // extern "C"
