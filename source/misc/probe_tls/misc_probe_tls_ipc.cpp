/* The TLS probe over IPC: the function "miscProbeTls", whose probes answer their requests
   themselves, and the places of a server session's probes in flight, counted under a key of
   the session: each probe holds three stacks and a socket for up to its time limit. */
#include "misc/misc_private.h"
#include "misc/probe_tls/misc_probe_tls.h"
#include "misc/probe_tls/misc_probe_tls_private.h"

#include <atomic>

#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

/* The probes in flight of one session. */
struct SessionProbes {
    pbObj obj;
    std::atomic<PB_INT> count;
};

/* One probe's place; freeing it gives the place back. */
struct ProbeSlot {
    pbObj obj;
    SessionProbes *probes;
};

void probeSlotFree(pbObj *obj)
{
    auto *slot = (ProbeSlot *)obj;
    if (!slot->probes) return;
    slot->probes->count.fetch_sub(1);
    pbObjRelease(&slot->probes->obj);
}

}  // namespace

PB_SORT_DEFINE(misc, MISC___PROBE_TLS_SESSION_PROBES);
PB_OBJ_CREATE_DEFINE(sessionProbesCreateObj, SessionProbes, misc___sort_MISC___PROBE_TLS_SESSION_PROBES);
PB_SORT_DEFINE(misc, MISC___PROBE_TLS_SLOT, .free = probeSlotFree);
PB_OBJ_CREATE_DEFINE(probeSlotCreateObj, ProbeSlot, misc___sort_MISC___PROBE_TLS_SLOT);

namespace {

ipc___FunctionRows *probeTlsIpcFunction = nullptr;
/* The key of the sessions' counts; null outside the module's start-up and shutdown. */
std::atomic<pbBoxedUnique *> sessionKey{nullptr};

/* The probe reads the payload itself (misc___ProbeTlsOptionsTryDecodePayload): the row takes it raw. */
void misc___ProbeTls(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *)
{
    PB_ASSERT(request);
    pb::adopt(miscProbeTlsTryCreateWithIpcServerRequest(request));
}

}  // namespace

extern "C" {

void misc___ProbeTlsIpcStartup(void)
{
    sessionKey.store(pbBoxedUniqueCreate());
    static constexpr ipc___FunctionRow kRows[] = {{"miscProbeTls", IPC___FUNCTION_PAYLOAD_RAW, misc___ProbeTls}};
    probeTlsIpcFunction = ipc::functionRowsCreate(kRows);
}

void misc___ProbeTlsIpcShutdown(void)
{
    pb::replace(&probeTlsIpcFunction, nullptr);
    pbBoxedUniqueRelease(sessionKey.exchange(nullptr));
}

pbObj *misc___ProbeTlsIpcTrySlot(ipcServerRequest *request, trStream *trs)
{
    PB_ASSERT(request);
    PB_ASSERT(trs);
    pbBoxedUnique *key = sessionKey.load();
    auto session = pb::adopt(ipcServerRequestSession(request));
    // Outside the module's start-up and shutdown no session is bounded.
    if (!key || !session) return &probeSlotCreateObj()->obj;
    // A session's handlers run one after another on its thread: the count is made once.
    pb::Ref<pbObj> held = pb::adopt(ipcServerSessionKey(session.get(), pbBoxedUniqueObj(key)));
    if (!held) {
        held = pb::adopt(&sessionProbesCreateObj()->obj);
        ipcServerSessionSetKey(session.get(), pbBoxedUniqueObj(key), held.get());
    }
    auto *probes = (SessionProbes *)held.get();
    if (probes->count.fetch_add(1) >= MISC___PROBE_TLS_SESSION_MAX_PROBES) {
        probes->count.fetch_sub(1);
        trStreamSetNotable(trs);
        trStreamTextFormatCstr(trs, "[misc___ProbeTlsIpcTrySlot()] %i probes in flight: request left unanswered",
                               -1, MISC___PROBE_TLS_SESSION_MAX_PROBES);
        return nullptr;
    }
    auto slot = pb::adopt(probeSlotCreateObj());
    slot->probes = (SessionProbes *)pbObjRetain(&probes->obj);
    return &slot.release()->obj;
}

}  // extern "C"
