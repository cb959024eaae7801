/* The registration handle of a client command: it holds the record, and its last release takes
   the record out of the execute table. */
#include "ipc/execute/ipc_execute.h"
#include "ipc/execute/ipc_execute_private.h"

#include "pb/base/pb_name.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct ipcExecute {
    pbObj obj;
    ipc___ExecuteRecord *rec;
};

namespace {

void executeFree(pbObj *obj)
{
    ipcExecute *execute = ipcExecuteFrom(obj);
    if (!execute->rec) return;
    ipc___ExecuteTableUnregister(execute->rec);
    pb::replace(&execute->rec, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_EXECUTE, ipcExecute, ipcExecute, executeFree, nullptr, nullptr);

extern "C" {

ipcExecute *ipcExecuteCreate(pbString *name, ipcExecuteInvokeFunc executeInvokeFunc, pbObj *closure)
{
    PB_ASSERT(name);
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
    PB_ASSERT(executeInvokeFunc);
    auto rec = pb::adopt(ipc___ExecuteRecordCreate(name, executeInvokeFunc, closure));
    ipc___ExecuteTableRegister(rec.get());
    // Registered first: a free function never unregisters a record that never was.
    ipcExecute *execute = ipcExecuteCreateObj();
    execute->rec = rec.release();
    return execute;
}

ipcExecute *ipcExecuteCreateCstr(const char *name, PB_INT nameLength, ipcExecuteInvokeFunc executeInvokeFunc,
                                 pbObj *closure)
{
    PB_ASSERT(name);
    auto commandName = pb::adopt(pbStringCreateFromCstr(name, nameLength));
    return ipcExecuteCreate(commandName.get(), executeInvokeFunc, closure);
}

ipcExecute *ipcExecuteCreateWcstr(const PB_CHAR *name, PB_INT nameLength, ipcExecuteInvokeFunc executeInvokeFunc,
                                  pbObj *closure)
{
    PB_ASSERT(name);
    auto commandName = pb::adopt(pbStringCreateFromWcstr(name, nameLength));
    return ipcExecuteCreate(commandName.get(), executeInvokeFunc, closure);
}

}  // extern "C"
