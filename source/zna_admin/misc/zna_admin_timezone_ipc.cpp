/* The IPC functions of the time zone: the current zone (a "hint" in the payload is read only when
   the payload decodes), the set, and the two lists. Each answers once with a store. */
#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_timezone.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/misc/zna_admin_timezone.h"
#include "zna_admin/shutdown/zna_admin_shutdown_private.h"
#include "zna_admin/zna_admin_private.h"

namespace {

ipc___FunctionRows *timezoneIpcFunctions = nullptr;

void timezoneInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    auto store = pb::adopt(znaAdmin___RequestStore(values));
    auto hint = store ? pb::adopt(pbStoreValueCstr(store.get(), "hint", -1)) : pb::Ref<pbString>();
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(answer.ptr(), "currentTimezone", -1, pb::adopt(znaAdminTimezone(hint.get())).get());
    ipc___FunctionRespondStore(req, answer.get());
}

void setTimezoneInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    znaAdmin___RequestAnswerSet(req, values, "newTimezone", znaAdminSetTimezone);
}

void timezonesListInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    auto names = pb::adopt(pbTimezoneList());
    auto zones = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbVectorLength(names.get()); i++)
        pbStoreAppendValue(zones.ptr(), pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i))).get());
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(answer.ptr(), "timezones", -1, zones.get());
    ipc___FunctionRespondStore(req, answer.get());
}

void timezonesListExInvoke(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *)
{
    PB_ASSERT(req);
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(answer.ptr(), "timezonesEx", -1, pb::adopt(znaAdminTimezones()).get());
    ipc___FunctionRespondStore(req, answer.get());
}

/* A malformed payload is no hint, or "success" false: the handlers see it raw. */
constexpr ipc___FunctionRow kTimezoneRows[] = {
    {"znaAdminTimezone", IPC___FUNCTION_PAYLOAD_RAW, timezoneInvoke},
    {"znaAdminSetTimezone", IPC___FUNCTION_PAYLOAD_RAW, setTimezoneInvoke},
    {"znaAdminTimezonesList", IPC___FUNCTION_PAYLOAD_RAW, timezonesListInvoke},
    {"znaAdminTimezonesListEx", IPC___FUNCTION_PAYLOAD_RAW, timezonesListExInvoke},
};

}  // namespace

extern "C" {

void znaAdmin___TimezoneIpcStartup(void) { timezoneIpcFunctions = ipc::functionRowsCreate(kTimezoneRows); }

void znaAdmin___TimezoneIpcShutdown(void) { pb::replace(&timezoneIpcFunctions, nullptr); }

}  // extern "C"
