/* "csipcSortNormalizeConfig": a configuration in the normal form of its sort's backend. Unlike
   the other functions it answers failure when the payload or the sort is wrong. */
#include "cs/sort/cs_sort_record_internal.h"
#include "cs/sort/cs_sort_table_internal.h"
#include "csipc/csipc_private.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipc___FunctionRows *sortFunctions = nullptr;

/* A payload not of the row's shape gets the failure from the row itself. */
void csipc___FunctionSortNormalizeConfigFunc(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    pb::Ref<pbStore> config;
    PB_BOOL full = PB_FALSE, includePrivate = PB_FALSE;
    pb::Ref<cs___SortRecord> record;
    if (csipc___PayloadTryTake(CSIPC___PAYLOAD_SORT_NORMALIZE_CONFIG, payload, name.ptr(), nullptr, config.ptr(), &full,
                               &includePrivate))
        record = pb::adopt(cs___SortTableRecordBySortName(name.get()));
    if (!record) return ipcServerRequestRespond(request, PB_FALSE, nullptr);
    auto normal = pb::adopt(cs___SortRecordNormalizeConfig(record.get(), config.get(), full, includePrivate));
    ipc___FunctionRespondStore(request, normal ? normal.get() : pb::adopt(pbStoreCreate()).get());
}

constexpr ipc___FunctionRow kSortRows[] = {
    {"csipcSortNormalizeConfig", csipc::kPayloadShapes[CSIPC___PAYLOAD_SORT_NORMALIZE_CONFIG],
     csipc___FunctionSortNormalizeConfigFunc},
};

}  // namespace

extern "C" {

void csipc___FunctionSortStartup(void) { sortFunctions = ipc::functionRowsCreate(kSortRows); }

void csipc___FunctionSortShutdown(void) { pb::replace(&sortFunctions, nullptr); }

}  // extern "C"
