/* The code the three query imps share: creation with its trace stream, the one transition to
   ended (with results or with an error) under the imp's monitor, and the result read back. The
   signals fire their registrations in the ending thread, inside the monitor: readers therefore
   take no lock. The result is set before the end signal and never changes after it, and the
   error signal is asserted before the end signal, so whoever sees the end sees the error too. */
#include "in/dns/in_dns_query_imp_private.h"

#include "in/in_private.h"
#include "pb/base/pb_store.h"

namespace in::dns {

void queryImpInit(QueryImpFields *f, const QueryKind &kind, inDnsOptions *options, pbObj *key, pbString *keyText,
                  trAnchor *anchor)
{
    f->traceStream = trStreamCreateCstr(kind.sortName, -1);
    if (anchor) trAnchorComplete(anchor, f->traceStream);
    f->monitor = pbMonitorCreate();
    f->options = inDnsOptionsRetain(options);
    f->key = pbObjRetain(key);
    f->endSignal = pbSignalCreate();
    f->errorSignal = pbSignalCreate();
    trStreamSetPropertyCstrString(f->traceStream, kind.keyProperty, -1, keyText);
}

void queryImpFree(QueryImpFields *f)
{
    pb::replace(&f->traceStream, nullptr);
    pb::replace(&f->monitor, nullptr);
    pb::replace(&f->options, nullptr);
    pb::replace(&f->key, nullptr);
    pb::replace(&f->endSignal, nullptr);
    pb::replace(&f->errorSignal, nullptr);
    pb::replace(&f->result, nullptr);
}

void queryImpTraceCompleteAnchor(QueryImpFields *f, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, f->traceStream);
}

PB_BOOL queryImpEnd(QueryImpFields *f)
{
    return PB_BOOL_FROM(pbSignalAsserted(f->errorSignal) || pbSignalAsserted(f->endSignal));
}

PB_BOOL queryImpError(QueryImpFields *f) { return pbSignalAsserted(f->errorSignal); }

void queryImpEndSet(QueryImpFields *f, const QueryKind &kind, pbVector *vec)
{
    // The property is built before the monitor: texts of the items may take a while.
    auto texts = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbVectorLength(vec); i++) {
        auto item = pb::adopt(pbVectorObjAt(vec, i));
        pbStoreAppendValue(texts.ptr(), pb::adopt(pbObjToString(item.get())).get());
    }
    pb::MonitorGuard guard(f->monitor);
    if (pbSignalAsserted(f->endSignal)) return;
    pb::replace(&f->result, pbVectorRetain(vec));
    trStreamSetPropertyCstrStore(f->traceStream, kind.resultProperty, -1, texts.get());
    trStreamSetPropertyCstrBool(f->traceStream, "inDnsError", -1, PB_FALSE);
    pbSignalAssert(f->endSignal);
}

void queryImpErrorSet(QueryImpFields *f)
{
    pb::MonitorGuard guard(f->monitor);
    if (pbSignalAsserted(f->endSignal)) return;
    trStreamSetNotable(f->traceStream);
    trStreamSetPropertyCstrBool(f->traceStream, "inDnsError", -1, PB_TRUE);
    pbSignalAssert(f->errorSignal);
    pbSignalAssert(f->endSignal);
}

namespace {

/* Null while pending: the end signal publishes the result. */
pbVector *endedResult(QueryImpFields *f) { return pbSignalAsserted(f->endSignal) ? f->result : nullptr; }

}  // namespace

pbVector *queryImpResult(QueryImpFields *f)
{
    pbVector *result = endedResult(f);
    return result ? pbVectorRetain(result) : nullptr;
}

PB_INT queryImpResultLength(QueryImpFields *f)
{
    pbVector *result = endedResult(f);
    return result ? pbVectorLength(result) : 0;
}

pbObj *queryImpResultAt(QueryImpFields *f, PB_INT idx)
{
    pbVector *result = endedResult(f);
    PB_ASSERT(idx >= 0 && idx < ( result ? pbVectorLength(result) : 0 ));
    return pbVectorObjAt(result, idx);
}

}  // namespace in::dns
