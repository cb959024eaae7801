/* The registry of mapping backends, by sort, and the handles that keep an entry in it. */
#include "in/map/in_map_stack_backend.h"
#include "in/map/in_map_stack_backend_private.h"

#include "in/in_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/runtime/pb_closure.h"

namespace {

// Keeps a dictionary from a sort to the function and closure object that make peers for objects of
// that sort. The public handle and its dictionary entry share one closure record: creating the
// handle adds the entry and freeing it removes the entry. A look-up uses the sort of the given
// object as its key. One monitor guards the dictionary, so startup has to come before the first
// registration, and shutdown after the last handle is freed, because freeing uses both.
struct BackendClosure {
    pbObj obj;
    pbSort *backendSort;
    inMapStackBackendCreatePeerFunc createPeerFunc;
    pb::Closure<> closure;
};

void backendClosureFree(pbObj *obj)
{
    auto *closure = (BackendClosure *)obj;
    pb::replace(&closure->backendSort, nullptr);
    closure->closure.clear();
}

}  // namespace

PB_SORT_DEFINE(in, IN___MAP_STACK_BACKEND_CLOSURE, .free = backendClosureFree);
PB_OBJ_CREATE_DEFINE(backendClosureCreateObj, BackendClosure, in___sort_IN___MAP_STACK_BACKEND_CLOSURE);

struct inMapStackBackend {
    pbObj obj;
    BackendClosure *closure;
};

namespace {

pbMonitor *in___MapStackBackendMonitor = nullptr;
pbDict *in___MapStackBackendDict = nullptr;

void mapStackBackendFree(pbObj *obj)
{
    auto *backend = (inMapStackBackend *)obj;
    // A handle without a closure record has no entry to remove.
    if (!backend->closure) return;
    {
        // The handle's own reference keeps the record alive while the entry is deleted, so the
        // closure object is not released under the monitor.
        pb::MonitorGuard guard(in___MapStackBackendMonitor);
        PB_ASSERT(pbDictHasSortKey( in___MapStackBackendDict, backend->closure->backendSort ));
        pbDictDelSortKey(&in___MapStackBackendDict, backend->closure->backendSort);
    }
    pb::replace(&backend->closure, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_MAP_STACK_BACKEND, inMapStackBackend, inMapStackBackend, mapStackBackendFree, nullptr,
               nullptr);

extern "C" {

void in___MapStackBackendStartup(void)
{
    in___MapStackBackendMonitor = pbMonitorCreate();
    in___MapStackBackendDict = pbDictCreate();
}

void in___MapStackBackendShutdown(void)
{
    pb::replace(&in___MapStackBackendDict, nullptr);
    pb::replace(&in___MapStackBackendMonitor, nullptr);
}

inMapStackBackend *inMapStackBackendCreate(pbSort *backendSort, inMapStackBackendCreatePeerFunc createPeerFunc,
                                           pbObj *optionalClosure)
{
    PB_ASSERT(backendSort);
    PB_ASSERT(createPeerFunc);
    auto closure = pb::adopt(backendClosureCreateObj());
    closure->backendSort = pbSortRetain(backendSort);
    closure->createPeerFunc = createPeerFunc;
    closure->closure.retain(optionalClosure);
    {
        pb::MonitorGuard guard(in___MapStackBackendMonitor);
        // The check and the insertion share one hold of the monitor, so two threads cannot both
        // register the same sort.
        PB_ASSERT(!pbDictHasSortKey( in___MapStackBackendDict, backendSort ));
        pbDictSetSortKey(&in___MapStackBackendDict, backendSort, (pbObj *)closure.get());
    }
    inMapStackBackend *backend = inMapStackBackendCreateObj();
    backend->closure = closure.release();
    return backend;
}

struct inMapStackPeer *in___MapStackBackendTryCreatePeer(pbObj *backend)
{
    PB_ASSERT(backend);
    pb::MonitorGuard guard(in___MapStackBackendMonitor);
    // The monitor stays held through the call below, so the registration cannot be removed while
    // its function runs. A sort without an entry gives null, but a registered function that
    // returns null trips the assertion.
    auto closure = pb::adopt((BackendClosure *)pbDictSortKey(in___MapStackBackendDict, pbObjSort(backend)));
    if (!closure) return nullptr;
    struct inMapStackPeer *result = closure->closure.call(closure->createPeerFunc, backend);
    PB_ASSERT(result);
    return result;
}

}  // extern "C"
