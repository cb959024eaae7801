/* The access probe's public object: a hold on its implementation whose end halts it. */
#include "ipc/access/ipc_access_probe.h"
#include "ipc/access/ipc_access_probe_private.h"

#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Forwards its calls to the implementation object, which does the probing on its own process, and
// keeps no state beyond that one reference. Creation stores the implementation in the closure
// together with its halt function, so freeing the wrapper stops a probe still under way. Callers
// poll the end and error signals or register a signalable with them, then fetch the session once
// the end is asserted.
struct ipcAccessProbe {
    pbObj obj;
    pb::Closure<ipc___AccessProbeImp> imp;
};

PB_TYPE_DEFINE(ipc, IPC_ACCESS_PROBE, ipcAccessProbe, ipcAccessProbe, pb::closureFree<&ipcAccessProbe::imp>, nullptr,
               nullptr);

extern "C" {

ipcAccessProbe *ipcAccessProbeCreate(ipcAccess *acc, trAnchor *optionalAnchor)
{
    PB_ASSERT(acc);
    auto prb = pb::adopt(ipcAccessProbeCreateObj());
    // Implementation and process refer to each other, so the halt has to go in with the object: a
    // plain release would leave the probe running.
    prb->imp.adopt(ipc___AccessProbeImpCreate(acc, optionalAnchor), ipc___AccessProbeImpHalt);
    return prb.release();
}

void ipcAccessProbeTraceCompleteAnchor(ipcAccessProbe *prb, trAnchor *anchor)
{
    PB_ASSERT(prb);
    ipc___AccessProbeImpTraceCompleteAnchor(prb->imp.get(), anchor);
}

PB_BOOL ipcAccessProbeEnd(ipcAccessProbe *prb)
{
    PB_ASSERT(prb);
    return pbSignalAsserted(ipc___AccessProbeImpEndSignal(prb->imp.get()));
}

void ipcAccessProbeEndAddSignalable(ipcAccessProbe *prb, pbSignalable *signalable)
{
    PB_ASSERT(prb);
    pbSignalAddSignalable(ipc___AccessProbeImpEndSignal(prb->imp.get()), signalable);
}

void ipcAccessProbeEndDelSignalable(ipcAccessProbe *prb, pbSignalable *signalable)
{
    PB_ASSERT(prb);
    pbSignalDelSignalable(ipc___AccessProbeImpEndSignal(prb->imp.get()), signalable);
}

PB_BOOL ipcAccessProbeError(ipcAccessProbe *prb)
{
    PB_ASSERT(prb);
    return pbSignalAsserted(ipc___AccessProbeImpErrorSignal(prb->imp.get()));
}

void ipcAccessProbeErrorAddSignalable(ipcAccessProbe *prb, pbSignalable *signalable)
{
    PB_ASSERT(prb);
    pbSignalAddSignalable(ipc___AccessProbeImpErrorSignal(prb->imp.get()), signalable);
}

void ipcAccessProbeErrorDelSignalable(ipcAccessProbe *prb, pbSignalable *signalable)
{
    PB_ASSERT(prb);
    pbSignalDelSignalable(ipc___AccessProbeImpErrorSignal(prb->imp.get()), signalable);
}

ipcClientSession *ipcAccessProbeClientSession(ipcAccessProbe *prb)
{
    PB_ASSERT(prb);
    // The implementation retains the session before handing it out, so the caller has to release
    // it.
    return ipc___AccessProbeImpClientSession(prb->imp.get());
}

PB_BOOL ipcAccessProbeHasClientSession(ipcAccessProbe *prb)
{
    PB_ASSERT(prb);
    // The getter returns a retained session; the temporary adopts it and releases it after the
    // test for null.
    return pb::adopt(ipc___AccessProbeImpClientSession(prb->imp.get())) ? PB_TRUE : PB_FALSE;
}

}  // extern "C"
