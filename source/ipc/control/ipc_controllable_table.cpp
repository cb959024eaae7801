/* The controllable table: one region over a dictionary from identifier to implementation. The
   halt drops the dictionary; from then on nothing is entered, removed or found. */
#include "ipc/control/ipc_controllable_table_private.h"

#include <utility>

#include "ipc/ipc_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_region.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

pbRegion *ipc___ControllableTableRegion = nullptr;
pbDict *ipc___ControllableTableDict = nullptr;

/* The region, held exclusively for a scope. */
class TableGuard {
public:
    TableGuard() { pbRegionEnterExclusive(ipc___ControllableTableRegion); }
    ~TableGuard() { pbRegionLeave(ipc___ControllableTableRegion); }
    TableGuard(const TableGuard &) = delete;
    TableGuard &operator=(const TableGuard &) = delete;
};

}  // namespace

extern "C" {

void ipc___ControllableTableStartup(void)
{
    ipc___ControllableTableRegion = pbRegionCreate();
    ipc___ControllableTableDict = pbDictCreate();
}

void ipc___ControllableTableHalt(void)
{
    pb::Ref<pbDict> dropped;
    TableGuard guard;
    dropped = pb::adopt(std::exchange(ipc___ControllableTableDict, nullptr));
}

void ipc___ControllableTableShutdown(void)
{
    pb::replace(&ipc___ControllableTableDict, nullptr);
    pbRegionRelease(ipc___ControllableTableRegion);
    ipc___ControllableTableRegion = ipc___Invalid<pbRegion>();
}

PB_BOOL ipc___ControllableTableTryRegister(pbIdentifier *identifier, ipc___ControllableImp *imp)
{
    PB_ASSERT(identifier);
    PB_ASSERT(imp);
    TableGuard guard;
    if (!ipc___ControllableTableDict) return PB_TRUE;
    if (pbDictHasIdentifierKey(ipc___ControllableTableDict, identifier)) return PB_FALSE;
    pbDictSetIdentifierKey(&ipc___ControllableTableDict, identifier, ipc___ControllableImpObj(imp));
    return PB_TRUE;
}

void ipc___ControllableTableRemove(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    // The table's reference may be the last: it goes after the region.
    pb::Ref<pbObj> removed;
    TableGuard guard;
    if (!ipc___ControllableTableDict) return;
    PB_ASSERT(pbDictHasIdentifierKey( ipc___ControllableTableDict, identifier ));
    removed = pb::adopt(pbDictIdentifierKey(ipc___ControllableTableDict, identifier));
    pbDictDelIdentifierKey(&ipc___ControllableTableDict, identifier);
}

ipc___ControllableImp *ipc___ControllableTableLookup(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    TableGuard guard;
    if (!ipc___ControllableTableDict) return nullptr;
    return ipc___ControllableImpFrom(pbDictIdentifierKey(ipc___ControllableTableDict, identifier));
}

}  // extern "C"
