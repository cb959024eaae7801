/* "csipcSortNormalizeConfig": a configuration in the normal form of its sort's backend. Unlike
   the other functions it answers failure when the payload or the sort is wrong. */
#include "cs/sort/cs_sort_record_internal.h"
#include "cs/sort/cs_sort_table_internal.h"
#include "csipc/csipc_private.h"
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipcFunction *functionSortNormalizeConfig = nullptr;

void csipc___FunctionSortNormalizeConfigFunc(pbObj *, ipcServerRequest *request)
{
    PB_ASSERT(request);
    pb::Ref<pbString> name;
    pb::Ref<pbStore> config;
    PB_BOOL full = PB_FALSE, includePrivate = PB_FALSE;
    pb::Ref<cs___SortRecord> record;
    if (csipc___PayloadTryDecode(CSIPC___PAYLOAD_SORT_NORMALIZE_CONFIG,
                                 pb::adopt(ipcServerRequestPayload(request)).get(), name.ptr(), nullptr, config.ptr(),
                                 &full, &includePrivate))
        record = pb::adopt(cs___SortTableRecordBySortName(name.get()));
    if (!record) return ipcServerRequestRespond(request, PB_FALSE, nullptr);
    auto normal = pb::adopt(cs___SortRecordNormalizeConfig(record.get(), config.get(), full, includePrivate));
    csipc::respondStore(request, normal ? normal.get() : pb::adopt(pbStoreCreate()).get());
}

}  // namespace

extern "C" {

void csipc___FunctionSortStartup(void)
{
    functionSortNormalizeConfig = ipcFunctionCreateCstr("csipcSortNormalizeConfig", -1,
                                                        csipc___FunctionSortNormalizeConfigFunc, nullptr);
}

void csipc___FunctionSortShutdown(void) { pb::replace(&functionSortNormalizeConfig, nullptr); }

}  // extern "C"
