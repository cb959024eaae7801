/* Stubs and their sort backend. Without private data a stub gives an empty store: it cannot tell
   which of its keys are private. */
#include "cs/object/cs_stub.h"

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "cs/sort/cs_sort_backend.h"

// Keeps one configuration store per object and hands it out unchanged, with the object's monitor
// guarding the store pointer. The backend callbacks map creating, reading and setting onto the
// public stub functions, and normalising returns the given store itself or an empty one. Startup
// creates the backend from these callbacks, and shutdown releases it.
struct csStub {
    pbObj obj;
    pbMonitor *monitor;
    pbStore *config;
};

namespace {

csSortBackend *stubBackend = nullptr;

void stubFree(pbObj *obj)
{
    csStub *stub = csStubFrom(obj);
    if (stub->monitor) pbMonitorRelease(stub->monitor);
    if (stub->config) pbStoreRelease(stub->config);
}

pbObj *stubTryCreateFunc(pbObj *, pbStore *optionalConfig, trAnchor *)
{
    return csStubObj(optionalConfig ? csStubCreateWithConfig(optionalConfig) : csStubCreate());
}

pbStore *stubConfigFunc(pbObj *, pbObj *object, PB_BOOL, PB_BOOL includePrivateData)
{
    return includePrivateData ? csStubConfig(csStubFrom(object)) : pbStoreCreate();
}

void stubSetConfigFunc(pbObj *, pbObj *object, pbStore *config) { csStubSetConfig(csStubFrom(object), config); }

pbStore *stubNormalizeConfigFunc(pbObj *, pbStore *config, PB_BOOL, PB_BOOL includePrivateData)
{
    PB_ASSERT(config);
    return includePrivateData ? pbStoreRetain(config) : pbStoreCreate();
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_STUB, csStub, csStub, stubFree, nullptr, nullptr);

extern "C" {

csStub *csStubCreate(void)
{
    // This local reference ends on return; the stub lives on with the reference it takes itself.
    auto config = pb::adopt(pbStoreCreate());
    return csStubCreateWithConfig(config.get());
}

csStub *csStubCreateWithConfig(pbStore *config)
{
    PB_ASSERT(config);
    csStub *stub = csStubCreateObj();
    stub->monitor = pbMonitorCreate();
    stub->config = pbStoreRetain(config);
    return stub;
}

pbStore *csStubConfig(csStub *stub)
{
    PB_ASSERT(stub);
    // The reference is taken under the monitor: otherwise a concurrent csStubSetConfig could
    // release the store between reading the pointer and retaining it.
    pb::MonitorGuard guard(stub->monitor);
    return pbStoreRetain(stub->config);
}

void csStubSetConfig(csStub *stub, pbStore *config)
{
    PB_ASSERT(stub);
    PB_ASSERT(config);
    // Retained before the old store is released, so setting the store already held is harmless: a
    // count of 1 goes to 2 and back to 1.
    pbStoreRetain(config);
    pbStore *old;
    {
        pb::MonitorGuard guard(stub->monitor);
        old = stub->config;
        stub->config = config;
    }
    // Released after the guard's scope ends, so a store freed here is not torn down under the
    // monitor.
    pbStoreRelease(old);
}

void cs___StubCsStartup(void)
{
    stubBackend = csSortBackendCreate(csStubSort(), stubTryCreateFunc, stubConfigFunc, stubSetConfigFunc, stubNormalizeConfigFunc,
                                      nullptr, nullptr, nullptr);
}

void cs___StubCsShutdown(void)
{
    csSortBackendRelease(stubBackend);
    stubBackend = cs___Invalid<csSortBackend>();
}

}  // extern "C"
