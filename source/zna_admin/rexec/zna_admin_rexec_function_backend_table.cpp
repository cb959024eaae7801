/* The table of registered remote execution functions, one per process, and the lookup that makes
   a peer: the create-peer function runs outside the table's monitor, so a slow start blocks no
   other lookup and a create-peer function may look up or register itself. */
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"
#include "zna_admin/zna_admin_private.h"

struct znaAdmin___RexecFunctionBackendTable {
    pbObj obj;
    pbMonitor *monitor;
    pbDict *dict;
};

namespace {

znaAdmin___RexecFunctionBackendTable *backendTable = nullptr;

void backendTableFree(pbObj *obj)
{
    auto *tb = znaAdmin___RexecFunctionBackendTableFrom(obj);
    pb::replace(&tb->monitor, nullptr);
    pb::replace(&tb->dict, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___REXEC_FUNCTION_BACKEND_TABLE, znaAdmin___RexecFunctionBackendTable,
               znaAdmin___RexecFunctionBackendTable, backendTableFree, nullptr, nullptr);

extern "C" {

znaAdmin___RexecFunctionBackendTable *znaAdmin___RexecFunctionBackendTableCreate(void)
{
    auto *tb = znaAdmin___RexecFunctionBackendTableCreateObj();
    tb->monitor = pbMonitorCreate();
    tb->dict = pbDictCreate();
    return tb;
}

void znaAdmin___RexecFunctionBackendTableAdd(znaAdmin___RexecFunctionBackendTable *tb,
                                             znaAdmin___RexecFunctionBackendImp *be)
{
    PB_ASSERT(tb);
    PB_ASSERT(be);
    auto name = pb::adopt(znaAdmin___RexecFunctionBackendImpFunctionName(be));
    pbString *functionName = name.get();
    pb::MonitorGuard guard(tb->monitor);
    PB_ASSERT(!pbDictHasStringKey( tb->dict, functionName ));
    pbDictSetStringKey(&tb->dict, functionName, znaAdmin___RexecFunctionBackendImpObj(be));
}

void znaAdmin___RexecFunctionBackendTableDel(znaAdmin___RexecFunctionBackendTable *tb,
                                             znaAdmin___RexecFunctionBackendImp *be)
{
    PB_ASSERT(tb);
    PB_ASSERT(be);
    auto functionName = pb::adopt(znaAdmin___RexecFunctionBackendImpFunctionName(be));
    pb::MonitorGuard guard(tb->monitor);
    auto found = pb::adopt(pbDictStringKey(tb->dict, functionName.get()));
    znaAdmin___RexecFunctionBackendImp *haveBe = found ? znaAdmin___RexecFunctionBackendImpFrom(found.get()) : nullptr;
    PB_ASSERT(haveBe == be);
    pbDictDelStringKey(&tb->dict, functionName.get());
}

znaAdmin___RexecFunctionBackendImp *znaAdmin___RexecFunctionBackendTableLookup(
    znaAdmin___RexecFunctionBackendTable *tb, pbString *functionName)
{
    PB_ASSERT(tb);
    PB_ASSERT(functionName);
    pb::MonitorGuard guard(tb->monitor);
    pbObj *be = pbDictStringKey(tb->dict, functionName);
    return be ? znaAdmin___RexecFunctionBackendImpFrom(be) : nullptr;
}

znaAdmin___RexecFunctionBackendTable *znaAdmin___RexecFunctionBackendTableGlobal(void) { return backendTable; }

znaAdminRexecFunctionPeer *znaAdmin___RexecFunctionBackendTryCreatePeer(pbString *function, pbStore *parameters)
{
    PB_ASSERT(function);
    auto be = pb::adopt(znaAdmin___RexecFunctionBackendTableLookup(backendTable, function));
    if (!be) return nullptr;
    const znaAdminRexecFunctionCreatePeerFunc createPeer = znaAdmin___RexecFunctionBackendImpCreatePeerFunc(be.get());
    auto closure = pb::adopt(znaAdmin___RexecFunctionBackendImpClosure(be.get()));
    // A start may carry no parameters: the functions see an empty store, which the installation
    // refuses and the update takes as one without an initiator.
    auto store = parameters ? pb::retain(parameters) : pb::adopt(pbStoreCreate());
    return createPeer(closure.get(), store.get());
}

void znaAdmin___RexecFunctionBackendStartup(void) { backendTable = znaAdmin___RexecFunctionBackendTableCreate(); }

void znaAdmin___RexecFunctionBackendShutdown(void) { pb::replace(&backendTable, nullptr); }

}  // extern "C"
