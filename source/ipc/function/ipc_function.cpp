/* The registration handle of an IPC function: it holds the record, and its last release takes the
   record out of the table. */
#include "ipc/function/ipc_function.h"

#include "ipc/function/ipc_function_table_private.h"
#include "pb/base/pb_name.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct ipcFunction {
    pbObj obj;
    ipc___FunctionRecord *rec;
};

namespace {

void functionFree(pbObj *obj)
{
    ipcFunction *function = ipcFunctionFrom(obj);
    if (!function->rec) return;
    ipc___FunctionTableUnregister(function->rec);
    pb::replace(&function->rec, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_FUNCTION, ipcFunction, ipcFunction, functionFree, nullptr, nullptr);

extern "C" {

ipcFunction *ipcFunctionCreate(pbString *name, ipcFunctionInvokeFunc functionInvokeFunc, pbObj *closure)
{
    PB_ASSERT(name);
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
    PB_ASSERT(functionInvokeFunc);
    auto rec = pb::adopt(ipc___FunctionRecordCreate(name, functionInvokeFunc, closure));
    ipc___FunctionTableRegister(rec.get());
    // Registered first: a free function never unregisters a record that never was.
    ipcFunction *function = ipcFunctionCreateObj();
    function->rec = rec.release();
    return function;
}

ipcFunction *ipcFunctionCreateCstr(const char *name, PB_INT nameLength, ipcFunctionInvokeFunc functionInvokeFunc,
                                   pbObj *closure)
{
    PB_ASSERT(name);
    auto functionName = pb::adopt(pbStringCreateFromCstr(name, nameLength));
    return ipcFunctionCreate(functionName.get(), functionInvokeFunc, closure);
}

ipcFunction *ipcFunctionCreateWcstr(const PB_CHAR *name, PB_INT nameLength, ipcFunctionInvokeFunc functionInvokeFunc,
                                    pbObj *closure)
{
    PB_ASSERT(name);
    auto functionName = pb::adopt(pbStringCreateFromWcstr(name, nameLength));
    return ipcFunctionCreate(functionName.get(), functionInvokeFunc, closure);
}

}  // extern "C"
