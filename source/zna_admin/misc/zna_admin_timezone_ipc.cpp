/* The IPC functions of the time zone: the current zone (a "hint" in the payload is read only when
   the payload decodes), the set, and the two lists. Each answers once with a store. */
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server_request.h"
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

ipcFunction *timezoneIpcFunction = nullptr;
ipcFunction *setTimezoneIpcFunction = nullptr;
ipcFunction *timezonesListIpcFunction = nullptr;
ipcFunction *timezonesListExIpcFunction = nullptr;

void timezoneInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    auto store = pb::adopt(znaAdmin___RequestStore(req));
    auto hint = store ? pb::adopt(pbStoreValueCstr(store.get(), "hint", -1)) : pb::Ref<pbString>();
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(answer.ptr(), "currentTimezone", -1, pb::adopt(znaAdminTimezone(hint.get())).get());
    znaAdmin___RequestRespondStore(req, answer.get());
}

void setTimezoneInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    znaAdmin___RequestAnswerSet(req, "newTimezone", znaAdminSetTimezone);
}

void timezonesListInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    auto names = pb::adopt(pbTimezoneList());
    auto zones = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbVectorLength(names.get()); i++)
        pbStoreAppendValue(zones.ptr(), pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i))).get());
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(answer.ptr(), "timezones", -1, zones.get());
    znaAdmin___RequestRespondStore(req, answer.get());
}

void timezonesListExInvoke(pbObj *, ipcServerRequest *req)
{
    PB_ASSERT(req);
    auto answer = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(answer.ptr(), "timezonesEx", -1, pb::adopt(znaAdminTimezones()).get());
    znaAdmin___RequestRespondStore(req, answer.get());
}

}  // namespace

extern "C" {

void znaAdmin___TimezoneIpcStartup(void)
{
    timezoneIpcFunction = ipcFunctionCreateCstr("znaAdminTimezone", -1, timezoneInvoke, nullptr);
    setTimezoneIpcFunction = ipcFunctionCreateCstr("znaAdminSetTimezone", -1, setTimezoneInvoke, nullptr);
    timezonesListIpcFunction = ipcFunctionCreateCstr("znaAdminTimezonesList", -1, timezonesListInvoke, nullptr);
    timezonesListExIpcFunction = ipcFunctionCreateCstr("znaAdminTimezonesListEx", -1, timezonesListExInvoke, nullptr);
}

void znaAdmin___TimezoneIpcShutdown(void)
{
    for (ipcFunction **function : {&timezoneIpcFunction, &setTimezoneIpcFunction, &timezonesListIpcFunction,
                                   &timezonesListExIpcFunction}) {
        ipcFunctionRelease(*function);
        *function = nullptr;
    }
}

}  // extern "C"
