/* The registration handle of a remote execution function: made, it enters its record in the
   module's table; freed, it takes the record out again. */
#include "zna_admin/rexec/zna_admin_rexec_function_backend.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"

// Ties a function's record in the global table to the life of a handle: creation builds the
// record, adds it and keeps a reference, and the free undoes both. A caller therefore has to hold
// the handle for as long as the function should be registered.
struct znaAdminRexecFunctionBackend {
    pbObj obj;
    znaAdmin___RexecFunctionBackendImp *imp;
};

namespace {

void backendFree(pbObj *obj)
{
    auto *backend = znaAdminRexecFunctionBackendFrom(obj);
    if (!backend->imp) return;
    // Taken out of the table before the handle's reference goes, while the pointer is still good
    // to find the record by.
    znaAdmin___RexecFunctionBackendTableDel(znaAdmin___RexecFunctionBackendTableGlobal(), backend->imp);
    pb::replace(&backend->imp, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_REXEC_FUNCTION_BACKEND, znaAdminRexecFunctionBackend,
               znaAdminRexecFunctionBackend, backendFree, nullptr, nullptr);

extern "C" {

znaAdminRexecFunctionBackend *znaAdminRexecFunctionBackendCreate(pbString *functionName,
                                                                 znaAdminRexecFunctionCreatePeerFunc createPeerFunc,
                                                                 pbObj *closure)
{
    PB_ASSERT(createPeerFunc);
    PB_ASSERT(functionName);
    auto imp = pb::adopt(znaAdmin___RexecFunctionBackendImpCreate(functionName, createPeerFunc, closure));
    // The record is in the table before the handle exists, so createPeerFunc and closure must be
    // ready for use when this is called.
    znaAdmin___RexecFunctionBackendTableAdd(znaAdmin___RexecFunctionBackendTableGlobal(), imp.get());
    auto *backend = znaAdminRexecFunctionBackendCreateObj();
    backend->imp = imp.release();
    return backend;
}

znaAdminRexecFunctionBackend *znaAdminRexecFunctionBackendCreateCstr(const char *functionName, PB_INT length,
                                                                     znaAdminRexecFunctionCreatePeerFunc createPeerFunc,
                                                                     pbObj *closure)
{
    // Checked here because the conversion reads the characters before the other overload could
    // check anything.
    PB_ASSERT(functionName);
    auto name = pb::adopt(pbStringCreateFromUtf8(functionName, length));
    return znaAdminRexecFunctionBackendCreate(name.get(), createPeerFunc, closure);
}

}  // extern "C"
