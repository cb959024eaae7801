/* The record of one registered IPC function. */
#include "ipc/function/ipc_function_record_private.h"

#include "pb/runtime/pb_obj.h"
#include "pb/sys/pb_abort.h"

// Keeps a handler together with the closure it is called with, so that a caller needs only the
// record and a request. Name and closure are retained at creation and released when the record is
// freed. The fields stay unchanged in between, and invoking reads them without a lock.
struct ipc___FunctionRecord {
    pbObj obj;
    pbString *functionName;
    ipcFunctionInvokeFunc functionInvokeFunc;
    pbObj *closure;
};

namespace {

void functionRecordFree(pbObj *obj)
{
    ipc___FunctionRecord *rec = ipc___FunctionRecordFrom(obj);
    if (rec->functionName) pbStringRelease(rec->functionName);
    // Null when the function was registered without a closure, hence the test.
    if (rec->closure) pbObjRelease(rec->closure);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___FUNCTION_RECORD, ipc___FunctionRecord, ipc___FunctionRecord, functionRecordFree, nullptr,
               nullptr);

extern "C" {

ipc___FunctionRecord *ipc___FunctionRecordCreate(pbString *functionName, ipcFunctionInvokeFunc functionInvokeFunc,
                                                 pbObj *closure)
{
    PB_ASSERT(functionName);
    PB_ASSERT(functionInvokeFunc);
    ipc___FunctionRecord *rec = ipc___FunctionRecordCreateObj();
    rec->functionName = pbStringRetain(functionName);
    rec->functionInvokeFunc = functionInvokeFunc;
    if (closure) rec->closure = pbObjRetain(closure);
    return rec;
}

// Returns the record's own reference, so the name is valid only as long as the record is held.
pbString *ipc___FunctionRecordName(ipc___FunctionRecord *rec)
{
    PB_ASSERT(rec);
    return rec->functionName;
}

void ipc___FunctionRecordInvoke(ipc___FunctionRecord *rec, ipcServerRequest *req)
{
    PB_ASSERT(rec);
    PB_ASSERT(req);
    // The return says only that the handler has run, not that the request is answered.
    rec->functionInvokeFunc(rec->closure, req);
}

}  // extern "C"
