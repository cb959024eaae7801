/* The code the three query imps share: creation with its trace stream, the one transition to
   ended (with results or with an error) under the imp's monitor, and the result read under it. */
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

PB_BOOL queryImpEnd(QueryImpFields *f) { return pbSignalAsserted(f->endSignal); }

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
    pbSignalAssert(f->endSignal);
    pb::replace(&f->result, pbVectorRetain(vec));
    trStreamSetPropertyCstrStore(f->traceStream, kind.resultProperty, -1, texts.get());
    trStreamSetPropertyCstrBool(f->traceStream, "inDnsError", -1, PB_FALSE);
}

void queryImpErrorSet(QueryImpFields *f)
{
    pb::MonitorGuard guard(f->monitor);
    if (pbSignalAsserted(f->endSignal)) return;
    pbSignalAssert(f->endSignal);
    pbSignalAssert(f->errorSignal);
    trStreamSetNotable(f->traceStream);
    trStreamSetPropertyCstrBool(f->traceStream, "inDnsError", -1, PB_TRUE);
}

pbVector *queryImpResult(QueryImpFields *f)
{
    pb::MonitorGuard guard(f->monitor);
    return f->result ? pbVectorRetain(f->result) : nullptr;
}

PB_INT queryImpResultLength(QueryImpFields *f)
{
    pb::MonitorGuard guard(f->monitor);
    return f->result ? pbVectorLength(f->result) : 0;
}

pbObj *queryImpResultAt(QueryImpFields *f, PB_INT idx)
{
    pb::MonitorGuard guard(f->monitor);
    PB_ASSERT(idx >= 0 && idx < ( f->result ? pbVectorLength(f->result) : 0 ));
    return pbVectorObjAt(f->result, idx);
}

}  // namespace in::dns
