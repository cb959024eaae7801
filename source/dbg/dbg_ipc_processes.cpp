/* "dbgProcesses": the IPC function that answers the runtime's process statistics for a query in
   the binary store form, and the registration of its client command. */
#include "dbg/dbg_private.h"
#include "ipc/execute/ipc_execute.h"
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_encoder.h"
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
ipcFunction *functionProcesses = nullptr;

/* A payload that is not exactly one store is left unanswered. */
void dbg___FunctionProcesses(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    auto query = pb::adopt(dbg___ProcessesDecodeQuery(pb::adopt(ipcServerRequestPayload(request)).get()));
    if (!query) return;
    auto result = pb::adopt(pbProcessStatisticsQueryExecute(query.get()));
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(encoder.get(), pb::adopt(pbProcessStatisticsResultStore(result.get())).get());
    ipcServerRequestRespond(request, PB_TRUE, pb::adopt(pbEncoderBuffer(encoder.get())).get());
}

}  // namespace

extern "C" {

pbProcessStatisticsQuery *dbg___ProcessesDecodeQuery(pbBuffer *payload)
{
    PB_ASSERT(payload);
    auto decoder = pb::adopt(pbDecoderCreate(payload));
    pb::Ref<pbStore> store;
    if (!pbDecoderTryDecodeStore(decoder.get(), store.ptr()) || pbDecoderRemaining(decoder.get()) != 0) return nullptr;
    auto query = pb::adopt(pbProcessStatisticsQueryRestore(store.get()));
    if (!pbStoreHasAddressCstr(store.get(), "flags", -1)) pbProcessStatisticsQuerySetFlags(query.ptr(), kReadEverything);
    return query.release();
}

void dbg___IpcProcessesStartup(void)
{
    executeProcesses = ipcExecuteCreateCstr("dbgProcesses", -1, dbg___ExecuteProcesses, nullptr);
    functionProcesses = ipcFunctionCreateCstr("dbgProcesses", -1, dbg___FunctionProcesses, nullptr);
}

void dbg___IpcProcessesShutdown(void)
{
    pb::replace(&executeProcesses, nullptr);
    pb::replace(&functionProcesses, nullptr);
}

}  // extern "C"
