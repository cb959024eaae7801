/* The time zones over IPC: the host's zone, the zones of the table, and each zone's offset now.
   Handlers answer at once and never fail; payloads are not read, as ever (their rows take them raw). */
#include "misc/misc_private.h"
#include "misc/timezone/misc_timezone.h"

#include <stdio.h>

#include <string>

#include "ipc/server/ipc_function_rows_internal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_store_hints.h"
#include "pb/base/pb_timezone.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

ipc___FunctionRows *timezoneFunctions = nullptr;

void misc___Timezone(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    PB_ASSERT(request);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "currentTimezone", -1, pb::adopt(pbTimezone()).get());
    ipc___FunctionRespondStore(request, store.get());
}

void misc___TimezonesList(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    PB_ASSERT(request);
    auto names = pb::adopt(pbTimezoneList());
    auto zones = pb::adopt(pbStoreCreateArray());
    const PB_INT length = pbVectorLength(names.get());
    for (PB_INT i = 0; i < length; i++)
        pbStoreAppendValue(zones.ptr(), pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i))).get());
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(store.ptr(), "timezones", -1, zones.get());
    ipc___FunctionRespondStore(request, store.get());
}

void misc___TimezonesListEx(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    PB_ASSERT(request);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(store.ptr(), "timezonesEx", -1, pb::adopt(miscTimezoneOffsetsNow()).get());
    ipc___FunctionRespondStore(request, store.get());
}

constexpr ipc___FunctionRow kRows[] = {
    {"miscTimezone", IPC___FUNCTION_PAYLOAD_RAW, misc___Timezone},
    {"miscTimezonesList", IPC___FUNCTION_PAYLOAD_RAW, misc___TimezonesList},
    {"miscTimezonesListEx", IPC___FUNCTION_PAYLOAD_RAW, misc___TimezonesListEx},
};

}  // namespace

extern "C" {

pbStore *miscTimezoneOffsetsNow(void)
{
    auto now = pb::adopt(pbTimeNow());
    auto names = pb::adopt(pbTimezoneList());
    // Each zone keeps the number it has in "timezones", so a zone left out shifts no later one: an
    // array whose addresses are the list's own, zero-padded to its highest index.
    auto zones = pb::adopt(pbStoreCreateWithHints(PB_STORE_HINT_ARRAY));
    const PB_INT length = pbVectorLength(names.get());
    const int width = (int)std::to_string(length > 0 ? length - 1 : 0).size();
    for (PB_INT i = 0; i < length; i++) {
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i)));
        auto wall = pb::adopt(miscTimezoneTimeFromUtc(name.get(), now.get()));
        if (!wall) continue;
        auto zone = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(zone.ptr(), "name", -1, name.get());
        PB_INT seconds = 0;
        if (pbTimeDeltaSeconds(now.get(), wall.get(), &seconds))
            pbStoreSetValueIntCstr(zone.ptr(), "delta", -1, seconds / 60);
        char address[24];
        snprintf(address, sizeof address, "%0*lld", width, (long long)i);
        pbStoreSetStoreCstr(zones.ptr(), address, -1, zone.get());
    }
    return zones.release();
}

void misc___TimezoneIpcStartup(void) { timezoneFunctions = ipc::functionRowsCreate(kRows); }

void misc___TimezoneIpcShutdown(void) { pb::replace(&timezoneFunctions, nullptr); }

}  // extern "C"
