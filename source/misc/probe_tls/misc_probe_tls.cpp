/* The TLS probe's public object: a hold on its implementation whose end halts it. */
#include "misc/probe_tls/misc_probe_tls.h"
#include "misc/probe_tls/misc_probe_tls_private.h"

#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Wraps the probe's implementation in a public object and forwards every call to it. Both ways of
// creating a probe end in probeOf, which stores the implementation together with the function that
// halts it. The object keeps no state of its own and takes no lock; options, result and end signal
// all live in the implementation, which may run on after this object is gone.
struct miscProbeTls {
    pbObj obj;
    pb::Closure<misc___ProbeTlsImp> imp;
};

PB_TYPE_DEFINE(misc, MISC_PROBE_TLS, miscProbeTls, miscProbeTls, pb::closureFree<&miscProbeTls::imp>, nullptr, nullptr);

namespace {

// Takes over the caller's reference to the implementation; the caller must not release it
// afterwards.
miscProbeTls *probeOf(misc___ProbeTlsImp *adopted)
{
    auto probe = pb::adopt(miscProbeTlsCreateObj());
    probe->imp.adopt(adopted, misc___ProbeTlsImpHalt);
    return probe.release();
}

}  // namespace

extern "C" {

miscProbeTls *miscProbeTlsCreate(struct miscProbeTlsOptions *options, trAnchor *anchor)
{
    PB_ASSERT(options);
    auto trs = pb::adopt(trStreamCreateCstr("MISC_PROBE_TLS", -1));
    // Completed before the implementation exists, so the stream is already linked when the first
    // state writes to it.
    if (anchor) trAnchorComplete(anchor, trs.get());
    return probeOf(misc___ProbeTlsImpCreate(options, trs.get()));
}

miscProbeTls *miscProbeTlsTryCreateWithIpcServerRequest(ipcServerRequest *request)
{
    misc___ProbeTlsImp *imp = misc___ProbeTlsImpTryCreateWithIpcServerRequest(request);
    return imp ? probeOf(imp) : nullptr;
}

void miscProbeTlsTraceCompleteAnchor(miscProbeTls *probe, trAnchor *anchor)
{
    PB_ASSERT(probe);
    PB_ASSERT(anchor);
    // The getter returns a reference of its own, which adopt drops once the anchor is completed.
    trAnchorComplete(anchor, pb::adopt(misc___ProbeTlsImpTrStream(probe->imp.get())).get());
}

struct miscProbeTlsOptions *miscProbeTlsOptions(miscProbeTls *probe)
{
    PB_ASSERT(probe);
    // The caller receives a reference and has to release it.
    return misc___ProbeTlsImpOptions(probe->imp.get());
}

PB_BOOL miscProbeTlsEnd(miscProbeTls *probe)
{
    PB_ASSERT(probe);
    return misc___ProbeTlsImpEnd(probe->imp.get());
}

void miscProbeTlsEndAddSignalable(miscProbeTls *probe, pbSignalable *signalable)
{
    PB_ASSERT(probe);
    misc___ProbeTlsImpEndAddSignalable(probe->imp.get(), signalable);
}

void miscProbeTlsEndDelSignalable(miscProbeTls *probe, pbSignalable *signalable)
{
    PB_ASSERT(probe);
    misc___ProbeTlsImpEndDelSignalable(probe->imp.get(), signalable);
}

struct miscProbeTlsResult *miscProbeTlsResult(miscProbeTls *probe)
{
    PB_ASSERT(probe);
    return misc___ProbeTlsImpResult(probe->imp.get());
}

PB_BOOL miscProbeTlsHasResult(miscProbeTls *probe)
{
    PB_ASSERT(probe);
    // Fetches the result only to test it; adopt releases the reference again. Once true, the
    // answer stays true.
    return pb::adopt(misc___ProbeTlsImpResult(probe->imp.get())) ? PB_TRUE : PB_FALSE;
}

}  // extern "C"
