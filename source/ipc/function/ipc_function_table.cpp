/* The function table: one monitor over a dictionary from function name to record. The monitor is
   held for the dictionary operation only; a lookup retains the record first, and records leave
   the table's hands only after the monitor is left, so no handler or closure ever runs under it. */
#include "ipc/function/ipc_function_table.h"
#include "ipc/function/ipc_function_table_private.h"

#include "ipc/ipc_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

pbMonitor *ipc___FunctionsMonitor = nullptr;
pbDict *ipc___FunctionsDict = nullptr;

}  // namespace

extern "C" {

void ipc___FunctionTableStartup(void)
{
    ipc___FunctionsMonitor = pbMonitorCreate();
    ipc___FunctionsDict = pbDictCreate();
}

void ipc___FunctionTableShutdown(void)
{
    pbMonitorRelease(ipc___FunctionsMonitor);
    ipc___FunctionsMonitor = ipc___Invalid<pbMonitor>();
    pbDictRelease(ipc___FunctionsDict);
    ipc___FunctionsDict = ipc___Invalid<pbDict>();
}

void ipc___FunctionTableRegister(ipc___FunctionRecord *rec)
{
    PB_ASSERT(rec);
    pbString *functionName = ipc___FunctionRecordName(rec);
    pb::MonitorGuard guard(ipc___FunctionsMonitor);
    PB_ASSERT(!pbDictHasStringKey( ipc___FunctionsDict, functionName ));
    pbDictSetStringKey(&ipc___FunctionsDict, functionName, ipc___FunctionRecordObj(rec));
}

void ipc___FunctionTableUnregister(ipc___FunctionRecord *rec)
{
    PB_ASSERT(rec);
    pbString *functionName = ipc___FunctionRecordName(rec);
    // Dropped after the monitor is left: the table's reference may be the last but this one.
    pb::Ref<ipc___FunctionRecord> old;
    {
        pb::MonitorGuard guard(ipc___FunctionsMonitor);
        old = pb::adopt(ipc___FunctionRecordFrom(pbDictStringKey(ipc___FunctionsDict, functionName)));
        ipc___FunctionRecord *oldRecord = old.get();
        PB_ASSERT(oldRecord == rec);
        pbDictDelStringKey(&ipc___FunctionsDict, functionName);
    }
}

ipc___FunctionRecord *ipc___FunctionTableRecord(pbString *functionName)
{
    PB_ASSERT(functionName);
    PB_ASSERT(pbNameCamelCaseOk( functionName, PB_TRUE ));
    pb::MonitorGuard guard(ipc___FunctionsMonitor);
    return ipc___FunctionRecordFrom(pbDictStringKey(ipc___FunctionsDict, functionName));
}

pbVector *ipcFunctionTableFunctionNamesVector(void)
{
    pb::MonitorGuard guard(ipc___FunctionsMonitor);
    return pbDictKeysVector(ipc___FunctionsDict);
}

PB_BOOL ipcFunctionTableHasFunction(pbString *functionName)
{
    PB_ASSERT(functionName);
    PB_ASSERT(pbNameCamelCaseOk( functionName, PB_TRUE ));
    pb::MonitorGuard guard(ipc___FunctionsMonitor);
    return pbDictHasStringKey(ipc___FunctionsDict, functionName);
}

pbStore *ipcFunctionTableStore(void)
{
    auto names = pb::adopt(ipcFunctionTableFunctionNamesVector());
    auto store = pb::adopt(pbStoreCreate());
    auto empty = pb::adopt(pbStoreCreate());
    for (PB_INT i = 0; i < pbVectorLength(names.get()); i++) {
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i)));
        pbStoreSetStore(store.ptr(), name.get(), empty.get());
    }
    return store.release();
}

}  // extern "C"
