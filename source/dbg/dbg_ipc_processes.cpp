/* "dbgProcesses": the IPC function that answers the runtime's process statistics for a query in
   the binary store form, and the registration of its client command. */
#include "dbg/dbg_private.h"
#include "ipc/execute/ipc_execute.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/exec/pb_process_statistics_query.h"
#include "pb/exec/pb_process_statistics_result.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

/* Everything the runtime keeps, without restarting anything: a query that names no flags only
   reads, so a look does not destroy what another operator counts since a reset. */
constexpr PB_INT kReadEverything =
    PB_PROCESS_STATISTICS_FLAG_FAMILIES | PB_PROCESS_STATISTICS_FLAG_GROUP_PAST |
    PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET | PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_CREATION |
    PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET | PB_PROCESS_STATISTICS_FLAG_PROCESSES |
    PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_CREATION |
    PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET;

ipcExecute *executeProcesses = nullptr;
ipc___FunctionRows *processesFunctions = nullptr;

/* Without "flags" a query reads everything and resets nothing. */
pb::Ref<pbProcessStatisticsQuery> queryOf(pbStore *store)
{
    auto query = pb::adopt(pbProcessStatisticsQueryRestore(store));
    if (!pbStoreHasAddressCstr(store, "flags", -1)) pbProcessStatisticsQuerySetFlags(query.ptr(), kReadEverything);
    return query;
}

/* Its row takes one store. */
void dbg___FunctionProcesses(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *values)
{
    PB_ASSERT(request);
    auto result = pb::adopt(pbProcessStatisticsQueryExecute(queryOf(values->store).get()));
    ipc___FunctionRespondStore(request, pb::adopt(pbProcessStatisticsResultStore(result.get())).get());
}

constexpr ipc___FunctionRow kProcessesRows[] = {
    {"dbgProcesses", IPC___FUNCTION_PAYLOAD_STORE, dbg___FunctionProcesses},
};

}  // namespace

extern "C" {

pbProcessStatisticsQuery *dbg___ProcessesDecodeQuery(pbBuffer *payload)
{
    PB_ASSERT(payload);
    auto store = pb::adopt(dbg___StoreTryDecode(payload));
    return store ? queryOf(store.get()).release() : nullptr;
}

void dbg___IpcProcessesStartup(void)
{
    executeProcesses = ipcExecuteCreateCstr("dbgProcesses", -1, dbg___ExecuteProcesses, nullptr);
    processesFunctions = ipc::functionRowsCreate(kProcessesRows);
}

void dbg___IpcProcessesShutdown(void)
{
    pb::replace(&executeProcesses, nullptr);
    pb::replace(&processesFunctions, nullptr);
}

}  // extern "C"
