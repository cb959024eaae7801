/* Backend handles: creation registers the record (replacing a predecessor in the same step), the
   last release unregisters it unless a successor already did. */
#include "tr/tr_backend.h"
#include "tr/tr_backend_internal.h"

#include "pb/runtime/pb_ref.h"
#include "tr/tr_backend_private.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"

namespace {

// Builds the handle a backend's owner holds and ties the record's registration to its life. Both
// creating functions make the record first, move its reference into a new handle and then pass it
// to the trace system; they differ in that last call. Ordinary creation registers directly, while
// the replacing form, called under the trace system's lock, requests a hand-over. Freeing the
// handle unregisters the record and then drops the handle's reference.
void backendFree(pbObj *obj)
{
    auto *backend = (trBackend *)obj;
    // A handle without a record has nothing registered and nothing to release.
    if (!backend->imp) return;
    // Null in the first place means no new backend. The handle's reference is dropped after this,
    // so the record stays valid during the call.
    tr___SystemBackendRegisterUnregister(nullptr, backend->imp);
    tr___BackendImpRelease(backend->imp);
}

}  // namespace

PB_TYPE_DEFINE(tr, TR_BACKEND, trBackend, trBackend, backendFree, nullptr, nullptr);

extern "C" trBackend *trBackendCreate(trBackendStartFunc startFunc, trBackendEndFunc endFunc,
                                      trBackendTimeSyncFunc timeSyncFunc,
                                      trBackendStreamStartFunc streamStartFunc,
                                      trBackendStreamEndFunc streamEndFunc,
                                      trBackendStreamSetPropertyFunc streamSetPropertyFunc,
                                      trBackendStreamDelPropertyFunc streamDelPropertyFunc,
                                      trBackendStreamMessageFunc streamMessageFunc,
                                      trBackendStreamSetLinkFunc streamSetLinkFunc,
                                      trBackendStreamDelLinkFunc streamDelLinkFunc,
                                      trBackendToolSpecificDataFunc toolSpecificDataFunc, pbObj *closure,
                                      trBackend *predecessor)
{
    auto imp = pb::adopt(tr___BackendImpCreate(startFunc, endFunc, timeSyncFunc, streamStartFunc, streamEndFunc,
                                               streamSetPropertyFunc, streamDelPropertyFunc, streamMessageFunc,
                                               streamSetLinkFunc, streamDelLinkFunc, toolSpecificDataFunc,
                                               closure));
    auto backend = pb::adopt(trBackendCreateObj());
    backend->imp = imp.release();
    // A null predecessor makes this a plain registration.
    tr___SystemBackendRegisterUnregister(backend->imp, predecessor ? predecessor->imp : nullptr);
    return backend.release();
}

extern "C" trBackend *tr___BackendCreateReplacing(
    trBackendStartFunc startFunc, trBackendEndFunc endFunc, trBackendTimeSyncFunc timeSyncFunc,
    trBackendStreamStartFunc streamStartFunc, trBackendStreamEndFunc streamEndFunc,
    trBackendStreamSetPropertyFunc streamSetPropertyFunc, trBackendStreamDelPropertyFunc streamDelPropertyFunc,
    trBackendStreamMessageFunc streamMessageFunc, trBackendStreamSetLinkFunc streamSetLinkFunc,
    trBackendStreamDelLinkFunc streamDelLinkFunc, trBackendToolSpecificDataFunc toolSpecificDataFunc, pbObj *closure,
    trBackend *predecessor)
{
    // Here a predecessor is required, as the hand-over puts the new record in its place.
    PB_ASSERT(predecessor && predecessor->imp);
    auto imp = pb::adopt(tr___BackendImpCreate(startFunc, endFunc, timeSyncFunc, streamStartFunc, streamEndFunc,
                                               streamSetPropertyFunc, streamDelPropertyFunc, streamMessageFunc,
                                               streamSetLinkFunc, streamDelLinkFunc, toolSpecificDataFunc, closure));
    auto backend = pb::adopt(trBackendCreateObj());
    backend->imp = imp.release();
    // The lock is already held around the calling callback, so this takes another path than
    // trBackendCreate: the switch waits until the lock is left.
    tr___SystemBackendHandOver(backend->imp, predecessor->imp);
    return backend.release();
}
