/* The public trace backend: forwards to its implementation and halts it when the last reference
   goes. */
#include "trio/backend/trio_backend.h"

#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_closure.h"
#include "pb/sys/pb_abort.h"
#include "trio/backend/trio_backend_private.h"

// Pairs a reference-counted public object with the implementation that does the work. Each call
// unwraps the implementation through backendImp and forwards to it, so this layer keeps no state
// of its own. The closure ties the implementation's halt to this object's lifetime.
struct trioBackend {
    pbObj obj;
    pb::Closure<trio___BackendImp> imp;
};

namespace {

// The pointer is borrowed: it stays good only while the caller holds the backend.
trio___BackendImp *backendImp(trioBackend *backend)
{
    PB_ASSERT(backend);
    return backend->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(trio, TRIO_BACKEND, trioBackend, trioBackend, pb::closureFree<&trioBackend::imp>, nullptr, nullptr);

extern "C" {

trioBackend *trioBackendCreate(pbByteSink *byteSink, trioVersion version, trioFlags flags, trioBackend *predecessor)
{
    PB_ASSERT(byteSink);
    PB_ASSERT(TRIO_VERSION_OK( version ));
    pb::Ref<trioBackend> backend = pb::adopt(trioBackendCreateObj());
    // Passing the predecessor's implementation lets the trace system swap the registrations in one
    // step. The predecessor still belongs to the caller, who must release it.
    backend->imp.adopt(trio___BackendImpCreate(byteSink, version, flags, predecessor ? backendImp(predecessor) : nullptr),
                       trio___BackendImpHalt);
    return backend.release();
}

trioVersion trioBackendVersion(trioBackend *backend) { return trio___BackendImpVersion(backendImp(backend)); }

trioFlags trioBackendFlags(trioBackend *backend) { return trio___BackendImpFlags(backendImp(backend)); }

// Returns a reference of its own, which the caller must release.
pbIdentifier *trioBackendIdentifier(trioBackend *backend) { return trio___BackendImpIdentifier(backendImp(backend)); }

PB_BOOL trioBackendError(trioBackend *backend)
{
    return pbSignalAsserted(trio___BackendImpErrorSignal(backendImp(backend)));
}

void trioBackendErrorAddSignalable(trioBackend *backend, pbSignalable *signalable)
{
    pbSignalAddSignalable(trio___BackendImpErrorSignal(backendImp(backend)), signalable);
}

void trioBackendErrorDelSignalable(trioBackend *backend, pbSignalable *signalable)
{
    pbSignalDelSignalable(trio___BackendImpErrorSignal(backendImp(backend)), signalable);
}

PB_INT trioBackendWatermark(trioBackend *backend) { return trio___BackendImpWatermark(backendImp(backend)); }

// Zero is a real limit, not "none": with 0 bytes queued, setting it finds 0 >= 0 and asserts the
// reached signal at once.
PB_BOOL trioBackendHasWatermark(trioBackend *backend) { return trioBackendWatermark(backend) != -1; }

void trioBackendSetWatermark(trioBackend *backend, PB_INT watermark)
{
    trio___BackendImpSetWatermark(backendImp(backend), watermark);
}

void trioBackendDelWatermark(trioBackend *backend) { trio___BackendImpDelWatermark(backendImp(backend)); }

PB_BOOL trioBackendWatermarkReached(trioBackend *backend)
{
    return pbSignalAsserted(trio___BackendImpWatermarkReachedSignal(backendImp(backend)));
}

void trioBackendWatermarkReachedAddSignalable(trioBackend *backend, pbSignalable *signalable)
{
    pbSignalAddSignalable(trio___BackendImpWatermarkReachedSignal(backendImp(backend)), signalable);
}

// Retained for the caller, so it can be waited on after the backend is released; it is asserted
// once the process has read the end event and let go of the sink.
pbSignal *trio___BackendClosedSignal(trioBackend *backend)
{
    return pbSignalRetain(trio___BackendImpClosedSignal(backendImp(backend)));
}

// Must come before the watermark is reached, because a hand-over is tried only at the event that
// first asserts that signal.
void trio___BackendSetHandOver(trioBackend *backend) { trio___BackendImpSetHandOver(backendImp(backend)); }

// Even a null result withdraws the hand-over request, so no successor appears afterwards.
trioBackend *trio___BackendTakeSuccessor(trioBackend *backend)
{
    trio___BackendImp *successor = trio___BackendImpTakeSuccessor(backendImp(backend));
    if (!successor) return nullptr;
    pb::Ref<trioBackend> taken = pb::adopt(trioBackendCreateObj());
    // The reference moves here without a retain; from now on the new object halts the successor,
    // not its predecessor.
    taken->imp.adopt(successor, trio___BackendImpHalt);
    return taken.release();
}

PB_BOOL trio___BackendHasSuccessor(trioBackend *backend) { return trio___BackendImpHasSuccessor(backendImp(backend)); }

// For a successor that has no sink yet; a second sink trips an assertion. Events queued meanwhile
// are then written.
void trio___BackendSetSink(trioBackend *backend, pbByteSink *byteSink)
{
    trio___BackendImpSetSink(backendImp(backend), byteSink);
}

PB_INT trio___BackendDbgFreeChunks(trioBackend *backend) { return trio___BackendImpDbgFreeChunks(backendImp(backend)); }

void trioBackendWatermarkReachedDelSignalable(trioBackend *backend, pbSignalable *signalable)
{
    pbSignalDelSignalable(trio___BackendImpWatermarkReachedSignal(backendImp(backend)), signalable);
}

}  // extern "C"
