/* The module backend of "in": its information is the list of network interfaces with their
   current states. */
#include "cs/module/cs_module_backend.h"
#include "in/in_module.h"
#include "in/in_module_private.h"
#include "in/in_private.h"
#include "in/nw/in_nw_interfaces_linux.h"
#include "pb/base/pb_store.h"

namespace {
// Holds the reference that start-up creates and shutdown drops; between the two, the registered
// callback builds a new store from the current interfaces for each call and keeps nothing here.
csModuleBackend *moduleBackend;
}

extern "C" {

// The caller owns the returned store. With no interfaces the loop adds nothing, and "interfaces"
// still gets its array.
pbStore *in___CsModuleInfoFunc(pbObj *closure)
{
    (void)closure;
    auto result = pb::adopt(pbStoreCreate());
    auto array = pb::adopt(pbStoreCreateArray());
    auto vec = pb::adopt(inNwInterfacesVector());
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++) {
        auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(vec.get(), i)));
        auto element = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(element.ptr(), "identifier", -1, pb::adopt(inNwInterfaceIdentifier(nwi.get())).get());
        // Each state is read in its own turn of the loop, so the entries need not describe one
        // common instant.
        auto state = pb::adopt(inNwInterfaceGetState(nwi.get()));
        pbStoreSetStoreCstr(element.ptr(), "state", -1, pb::adopt(inNwInterfaceStateStore(state.get())).get());
        pbStoreAppendStore(array.ptr(), element.get());
    }
    pbStoreSetStoreCstr(result.ptr(), "interfaces", -1, array.get());
    return result.release();
}

void in___ModuleBackendStartup(void)
{
    moduleBackend = csModuleBackendCreate(inModule(), nullptr, nullptr, in___CsModuleInfoFunc, nullptr, nullptr);
}

void in___ModuleBackendShutdown(void) { pb::replace(&moduleBackend, nullptr); }

}  // extern "C"
