/* The control server session table: the key under which each server session holds its control
   sessions, and the one region over all of them. */
#include "ipc/control/ipc_control_server_session_table_private.h"

#include "ipc/ipc_private.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_region.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

pbRegion *ipc___ControlServerSessionTableRegion = nullptr;
pbBoxedUnique *ipc___ControlServerSessionTableKey = nullptr;

pbObj *key() { return pbBoxedUniqueObj(ipc___ControlServerSessionTableKey); }

}  // namespace

extern "C" {

void ipc___ControlServerSessionTableStartup(void)
{
    ipc___ControlServerSessionTableRegion = pbRegionCreate();
    ipc___ControlServerSessionTableKey = pbBoxedUniqueCreate();
}

/* In shutdown-wait, once the module's objects are gone: until then a control session whose connection
   ended may still run and take the region. */
void ipc___ControlServerSessionTableShutdown(void)
{
    pbRegionRelease(ipc___ControlServerSessionTableRegion);
    ipc___ControlServerSessionTableRegion = ipc___Invalid<pbRegion>();
    pbBoxedUniqueRelease(ipc___ControlServerSessionTableKey);
    ipc___ControlServerSessionTableKey = ipc___Invalid<pbBoxedUnique>();
}

void ipc___ControlServerSessionTableEnter(void) { pbRegionEnterExclusive(ipc___ControlServerSessionTableRegion); }

void ipc___ControlServerSessionTableLeave(void) { pbRegionLeave(ipc___ControlServerSessionTableRegion); }

pbDict *ipc___ControlServerSessionTableDict(ipcServerSession *sess)
{
    PB_ASSERT(sess);
    return pbDictFrom(ipcServerSessionKey(sess, key()));
}

void ipc___ControlServerSessionTableSetDict(ipcServerSession *sess, pbDict *dict)
{
    PB_ASSERT(sess);
    PB_ASSERT(dict);
    // The session's old dictionary may hold the last references to control sessions: they go
    // here, outside the session's monitor.
    auto old = pb::adopt(ipcServerSessionKey(sess, key()));
    if (pbDictLength(dict) == 0)
        ipcServerSessionDelKey(sess, key());
    else
        ipcServerSessionSetKey(sess, key(), pbDictObj(dict));
}

ipcControlServerSession *ipc___ControlServerSessionTableLookup(ipcServerSession *sess, pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    ipc::ControlTableGuard guard;
    auto dict = pb::adopt(ipc___ControlServerSessionTableDict(sess));
    return dict ? ipcControlServerSessionFrom(pbDictIdentifierKey(dict.get(), identifier)) : nullptr;
}

}  // extern "C"
