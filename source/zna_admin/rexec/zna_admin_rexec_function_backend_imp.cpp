/* The record of one registered remote execution function: its name, create-peer function and
   closure. */
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"

// Keeps what a later start of the function needs. Creation takes its own references to the name
// and the closure, the getters hand out the stored values, and the free function lets the
// references go. No function here changes a field between creation and free, so a caller can read
// the record without the table's monitor.
struct znaAdmin___RexecFunctionBackendImp {
    pbObj obj;
    pbString *functionName;
    znaAdminRexecFunctionCreatePeerFunc createPeerFunc;
    pbObj *closure;
};

namespace {

// Releases the two references the record owns; createPeerFunc is a plain function pointer and has
// nothing to release.
void backendImpFree(pbObj *obj)
{
    auto *imp = znaAdmin___RexecFunctionBackendImpFrom(obj);
    pb::replace(&imp->functionName, nullptr);
    pb::replace(&imp->closure, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___REXEC_FUNCTION_BACKEND_IMP, znaAdmin___RexecFunctionBackendImp,
               znaAdmin___RexecFunctionBackendImp, backendImpFree, nullptr, nullptr);

extern "C" {

znaAdmin___RexecFunctionBackendImp *znaAdmin___RexecFunctionBackendImpCreate(
    pbString *functionName, znaAdminRexecFunctionCreatePeerFunc createPeerFunc, pbObj *closure)
{
    PB_ASSERT(functionName);
    PB_ASSERT(createPeerFunc);
    auto *imp = znaAdmin___RexecFunctionBackendImpCreateObj();
    imp->functionName = pbStringRetain(functionName);
    imp->createPeerFunc = createPeerFunc;
    // The closure is optional. Without one the field is left as CreateObj made it, and the closure
    // getter then answers null.
    if (closure) imp->closure = pbObjRetain(closure);
    return imp;
}

pbString *znaAdmin___RexecFunctionBackendImpFunctionName(znaAdmin___RexecFunctionBackendImp *imp)
{
    PB_ASSERT(imp);
    // The caller owns this reference; the table adopts it around each add and delete.
    return pbStringRetain(imp->functionName);
}

znaAdminRexecFunctionCreatePeerFunc znaAdmin___RexecFunctionBackendImpCreatePeerFunc(
    znaAdmin___RexecFunctionBackendImp *imp)
{
    PB_ASSERT(imp);
    return imp->createPeerFunc;
}

pbObj *znaAdmin___RexecFunctionBackendImpClosure(znaAdmin___RexecFunctionBackendImp *imp)
{
    PB_ASSERT(imp);
    return imp->closure ? pbObjRetain(imp->closure) : nullptr;
}

}  // extern "C"
