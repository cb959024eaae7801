/* The controllable table: one region over a hash map from identifier to implementation, so that
   an entry, a removal and a look-up each cost the same however many controllables are published
   (a sorted dictionary moved every entry behind the place of each one entered or removed, 13
   times the cost at 10^5 controllables what it was at 10^3). The halt drops the map; from then
   on nothing is entered, removed or found. */
#include "ipc/control/ipc_controllable_table_private.h"

#include <unordered_map>
#include <memory>
#include <utility>

#include "ipc/ipc_private.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

/* Identifiers are random text of 32 hexadecimal digits: any mix of the digits spreads them. */
struct IdentifierHash {
    size_t operator()(pbIdentifier *identifier) const
    {
        auto text = pb::adopt(pbIdentifierString(identifier));
        const PB_CHAR *digits = pbStringBacking(text.get());
        uint64_t hash = 0;
        for (PB_INT i = 0; i < pbStringLength(text.get()); i++) hash = hash * 131 + (uint64_t)digits[i];
        return (size_t)hash;
    }
};

struct IdentifierEqual {
    bool operator()(pbIdentifier *a, pbIdentifier *b) const { return pbIdentifierEquals(a, b); }
};

/* The entry keeps its key alive: the map's key is the same object, borrowed. */
struct TableEntry {
    pb::Ref<pbIdentifier> identifier;
    pb::Ref<ipc___ControllableImp> imp;
};

using Table = std::unordered_map<pbIdentifier *, TableEntry, IdentifierHash, IdentifierEqual>;

pbRegion *ipc___ControllableTableRegion = nullptr;
Table *ipc___ControllableTableEntries = nullptr;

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
    ipc___ControllableTableEntries = new Table;
}

void ipc___ControllableTableHalt(void)
{
    // The entries may hold the last references: they go after the region.
    std::unique_ptr<Table> dropped;
    TableGuard guard;
    dropped.reset(std::exchange(ipc___ControllableTableEntries, nullptr));
}

void ipc___ControllableTableShutdown(void)
{
    delete std::exchange(ipc___ControllableTableEntries, nullptr);
    pbRegionRelease(ipc___ControllableTableRegion);
    ipc___ControllableTableRegion = ipc___Invalid<pbRegion>();
}

PB_BOOL ipc___ControllableTableTryRegister(pbIdentifier *identifier, ipc___ControllableImp *imp)
{
    PB_ASSERT(identifier);
    PB_ASSERT(imp);
    TableGuard guard;
    if (!ipc___ControllableTableEntries) return PB_TRUE;
    const bool entered =
        ipc___ControllableTableEntries->try_emplace(identifier, TableEntry{pb::retain(identifier), pb::retain(imp)}).second;
    return entered ? PB_TRUE : PB_FALSE;
}

void ipc___ControllableTableRemove(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    // The table's reference may be the last: it goes after the region.
    pb::Ref<ipc___ControllableImp> removed;
    TableGuard guard;
    if (!ipc___ControllableTableEntries) return;
    auto found = ipc___ControllableTableEntries->find(identifier);
    PB_ASSERT(found != ipc___ControllableTableEntries->end());
    removed = std::move(found->second.imp);
    ipc___ControllableTableEntries->erase(found);
}

ipc___ControllableImp *ipc___ControllableTableLookup(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    TableGuard guard;
    if (!ipc___ControllableTableEntries) return nullptr;
    auto found = ipc___ControllableTableEntries->find(identifier);
    return found == ipc___ControllableTableEntries->end() ? nullptr : pb::retain(found->second.imp.get()).release();
}

}  // extern "C"
