/* The record of one registered client command: name, function and closure, immutable. */
#include "ipc/execute/ipc_execute_private.h"

#include "ipc/client/ipc_client_session.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Ties a command's function to its closure, so that whoever holds the record can run the command
// without knowing either. Creation takes references of its own on name and closure, the free
// function gives them back, and nothing changes the fields in between.
struct ipc___ExecuteRecord {
    pbObj obj;
    pbString *name;
    ipcExecuteInvokeFunc executeInvokeFunc;
    pbObj *closure;
};

namespace {

void executeRecordFree(pbObj *obj)
{
    ipc___ExecuteRecord *rec = ipc___ExecuteRecordFrom(obj);
    pb::replace(&rec->name, nullptr);
    pb::replace(&rec->closure, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___EXECUTE_RECORD, ipc___ExecuteRecord, ipc___ExecuteRecord, executeRecordFree, nullptr,
               nullptr);

extern "C" {

ipc___ExecuteRecord *ipc___ExecuteRecordCreate(pbString *name, ipcExecuteInvokeFunc executeInvokeFunc, pbObj *closure)
{
    PB_ASSERT(name);
    PB_ASSERT(executeInvokeFunc);
    ipc___ExecuteRecord *rec = ipc___ExecuteRecordCreateObj();
    rec->name = pbStringRetain(name);
    rec->executeInvokeFunc = executeInvokeFunc;
    // The closure is optional: with null nothing is retained, while a name and a function are
    // required above.
    if (closure) rec->closure = pbObjRetain(closure);
    return rec;
}

// The name is lent, not retained: a caller that needs it beyond the record's life takes its own
// reference.
pbString *ipc___ExecuteRecordName(ipc___ExecuteRecord *rec)
{
    PB_ASSERT(rec);
    return rec->name;
}

PB_BOOL ipc___ExecuteRecordInvoke(ipc___ExecuteRecord *rec, ipcClientSession *sess, pbVector *argv,
                                  pbMessageSink *out, pbSignal *optionalAbortSignal)
{
    PB_ASSERT(rec);
    PB_ASSERT(sess);
    PB_ASSERT(argv);
    // Lets the command treat each argument as a string without checking its sort.
    PB_ASSERT(pbVectorContainsOnly( argv, pbStringSort() ));
    PB_ASSERT(out);
    return rec->executeInvokeFunc(rec->closure, sess, argv, out, optionalAbortSignal);
}

}  // extern "C"
