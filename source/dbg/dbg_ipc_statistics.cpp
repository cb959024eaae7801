/* "dbgStatistics": the IPC function that answers the live objects per module and sort as a
   legacy binary store, and the text the command prints of them. */
#include "dbg/dbg_private.h"
#include "dbg/dbg_statistics.h"
#include "dbg/dbg_statistics_module.h"
#include "dbg/dbg_statistics_sort.h"
#include "ipc/execute/ipc_execute.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Answers a request by creating a new statistics object and responding with its store, and
// separately turns such an object into text lines for a message sink. Startup creates the client
// command first and then the function row that leads "dbgStatistics" to the handler; shutdown lets
// go of both in the same order. These two pointers are the only state kept between calls. The text
// writer uses neither and works on the object its caller passes in.
ipcExecute *executeStatistics = nullptr;
ipc___FunctionRows *statisticsFunctions = nullptr;

constexpr char kRule[] = "----------------------------------------------------------------------------";
// 76 dashes and the terminating zero make 77, so an edit that changes the width of the rule stops
// the build.
static_assert(sizeof kRule == 77);

void line(pbMessageSink *out, const char *text) { pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, text, -1); }

void tableHead(pbMessageSink *out, const char *columns)
{
    line(out, "");
    line(out, "             Object Allocation");
    line(out, columns);
    line(out, kRule);
}

void row(pbMessageSink *out, PB_INT objects, PB_INT objectSize, PB_INT allocationSize, pbString *name)
{
    // The widths 8, 10 and 10 with one blank between them match the heads given to tableHead: "
    // Objects" fills the first 8 characters and each "Size" ends where its 10 end. Change both
    // together.
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "%8i %10i %10i %s", -1, objects, objectSize,
                                 allocationSize, name);
}

/* Its row takes no payload. */
void dbg___FunctionStatistics(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    PB_ASSERT(request);
    auto statistics = pb::adopt(dbgStatisticsCreate());
    // The store lives until the end of this statement, so it outlasts the respond call; the
    // statistics object lives until the function returns.
    ipc___FunctionRespondStore(request, pb::adopt(dbgStatisticsStore(statistics.get())).get());
}

constexpr ipc___FunctionRow kStatisticsRows[] = {
    {"dbgStatistics", IPC___FUNCTION_PAYLOAD_NONE, dbg___FunctionStatistics},
};

}  // namespace

extern "C" {

void dbg___IpcStatisticsStartup(void)
{
    executeStatistics = ipcExecuteCreateCstr("dbgStatistics", -1, dbg___ExecuteStatistics, nullptr);
    statisticsFunctions = ipc::functionRowsCreate(kStatisticsRows);
}

void dbg___IpcStatisticsShutdown(void)
{
    pb::replace(&executeStatistics, nullptr);
    pb::replace(&statisticsFunctions, nullptr);
}

void dbg___StatisticsWriteText(dbgStatistics *st, pbMessageSink *out)
{
    PB_ASSERT(st);
    PB_ASSERT(out);
    line(out, "");
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "Objects        : %i", -1, dbgStatisticsObjects(st));
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "Object Size    : %i", -1,
                                 dbgStatisticsObjectSize(st));
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "Allocation Size: %i", -1,
                                 dbgStatisticsAllocationSize(st));
    // Read once and used by both loops, so the two tables walk the same modules in the same order.
    const PB_INT modules = dbgStatisticsModulesLength(st);
    tableHead(out, " Objects       Size       Size Module");
    for (PB_INT i = 0; i < modules; i++) {
        auto stm = pb::adopt(dbgStatisticsModuleAt(st, i));
        row(out, dbgStatisticsModuleObjects(stm.get()), dbgStatisticsModuleObjectSize(stm.get()),
            dbgStatisticsModuleAllocationSize(stm.get()), pb::adopt(dbgStatisticsModuleName(stm.get())).get());
    }
    tableHead(out, " Objects       Size       Size Sort");
    for (PB_INT i = 0; i < modules; i++) {
        auto stm = pb::adopt(dbgStatisticsModuleAt(st, i));
        // The sort table is flat: sorts follow in module order with no module column. Two modules
        // with 3 and 0 sorts give two lines in the first table and three in this one.
        for (PB_INT j = 0; j < dbgStatisticsModuleSortsLength(stm.get()); j++) {
            auto sts = pb::adopt(dbgStatisticsModuleSortAt(stm.get(), j));
            row(out, dbgStatisticsSortObjects(sts.get()), dbgStatisticsSortObjectSize(sts.get()),
                dbgStatisticsSortAllocationSize(sts.get()), pb::adopt(dbgStatisticsSortName(sts.get())).get());
        }
    }
}

}  // extern "C"
