/* The code the three query imps share: creation with its trace stream, the one transition to
   ended (with results or with an error) under the imp's lock, and the result read back. The
   signals fire their registrations in the ending thread, inside the lock: readers therefore take
   no lock. The result is set before the end signal and never changes after it, and the error
   (flag and signal) is set before the end signal, so whoever sees the end sees the error too. */
#include "in/dns/in_dns_query_imp_private.h"

#include <iterator>

#include "in/in_private.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "tr/tr_system.h"

namespace {

/* Each kind's title and property names, and the error property, made once: every imp's stream
   keeps them for its life, and a string apiece would be most of an imp's memory. */
struct KindNames {
    pbString *title;
    pbString *keyProperty;
    pbString *resultProperty;
};

KindNames kindNames[std::size(in::dns::kQueryKinds)];
pbString *errorProperty;
pbString *notFoundProperty;

const KindNames &namesOf(const in::dns::QueryKind &kind) { return kindNames[kind.index]; }

}  // namespace

extern "C" {

void in___DnsQueryImpStartup(void)
{
    for (const in::dns::QueryKind *kind : in::dns::kQueryKinds) {
        PB_ASSERT(in::dns::kQueryKinds[kind->index] == kind);
        kindNames[kind->index] = {pbStringCreateFromCstr(kind->sortName, -1),
                                  pbStringCreateFromCstr(kind->keyProperty, -1),
                                  pbStringCreateFromCstr(kind->resultProperty, -1)};
    }
    errorProperty = pbStringCreateFromCstr("inDnsError", -1);
    notFoundProperty = pbStringCreateFromCstr("inDnsNotFound", -1);
}

void in___DnsQueryImpShutdown(void)
{
    for (KindNames &names : kindNames) {
        pb::replace(&names.title, nullptr);
        pb::replace(&names.keyProperty, nullptr);
        pb::replace(&names.resultProperty, nullptr);
    }
    pb::replace(&errorProperty, nullptr);
    pb::replace(&notFoundProperty, nullptr);
}

}  // extern "C"

namespace in::dns {

void queryImpInit(QueryImpFields *f, const QueryKind &kind, inDnsOptions *options, pbObj *key, pbString *keyText,
                  trAnchor *anchor)
{
    f->traceStream = trStreamCreate(namesOf(kind).title);
    if (anchor) trAnchorComplete(anchor, f->traceStream);
    pb___LockInitialize(&f->lock);
    f->options = inDnsOptionsRetain(options);
    f->key = pbObjRetain(key);
    f->endSignal = pbSignalCreate();
    trStreamSetPropertyString(f->traceStream, namesOf(kind).keyProperty, keyText);
}

void queryImpFree(QueryImpFields *f)
{
    pb::replace(&f->traceStream, nullptr);
    pb::replace(&f->options, nullptr);
    pb::replace(&f->key, nullptr);
    pb::replace(&f->endSignal, nullptr);
    pb::replace(&f->errorSignal, nullptr);
    pb::replace(&f->result, nullptr);
    pb___LockFinalize(&f->lock);
}

void queryImpTraceCompleteAnchor(QueryImpFields *f, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, f->traceStream);
}

namespace {

bool errorLoad(QueryImpFields *f) { return __atomic_load_n(&f->error, __ATOMIC_ACQUIRE) != 0; }

}  // namespace

PB_BOOL queryImpEnd(QueryImpFields *f) { return PB_BOOL_FROM(errorLoad(f) || pbSignalAsserted(f->endSignal)); }

PB_BOOL queryImpError(QueryImpFields *f) { return PB_BOOL_FROM(errorLoad(f)); }

PB_BOOL queryImpNotFound(QueryImpFields *f) { return PB_BOOL_FROM(errorLoad(f) && f->notFound); }

void queryImpErrorAddSignalable(QueryImpFields *f, pbSignalable *signalable)
{
    pb::Ref<pbSignal> signal;
    {
        pb::LockGuard guard(&f->lock);
        if (!f->errorSignal) {
            f->errorSignal = pbSignalCreate();
            if (errorLoad(f)) pbSignalAssert(f->errorSignal);
        }
        signal = pb::retain(f->errorSignal);
    }
    // Outside the lock: on an asserted signal the signalable fires here, and may call back in.
    pbSignalAddSignalable(signal.get(), signalable);
}

void queryImpErrorDelSignalable(QueryImpFields *f, pbSignalable *signalable)
{
    pb::Ref<pbSignal> signal;
    {
        pb::LockGuard guard(&f->lock);
        if (!f->errorSignal) return;
        signal = pb::retain(f->errorSignal);
    }
    pbSignalDelSignalable(signal.get(), signalable);
}

void queryImpEndSet(QueryImpFields *f, const QueryKind &kind, pbVector *vec)
{
    // The property is built before the lock: texts of the items may take a while. The store
    // and its texts outweigh the imp: made only while a backend takes them.
    pb::Ref<pbStore> texts;
    if (trSystemAcceptsMessages()) {
        texts = pb::adopt(pbStoreCreateArray());
        for (PB_INT i = 0; i < pbVectorLength(vec); i++) {
            auto item = pb::adopt(pbVectorObjAt(vec, i));
            pbStoreAppendValue(texts.ptr(), pb::adopt(pbObjToString(item.get())).get());
        }
    }
    pb::LockGuard guard(&f->lock);
    if (pbSignalAsserted(f->endSignal)) return;
    pb::replace(&f->result, pbVectorRetain(vec));
    if (texts) trStreamSetPropertyStore(f->traceStream, namesOf(kind).resultProperty, texts.get());
    trStreamSetPropertyBool(f->traceStream, errorProperty, PB_FALSE);
    pbSignalAssert(f->endSignal);
}

void queryImpErrorSet(QueryImpFields *f, bool notFound)
{
    pb::LockGuard guard(&f->lock);
    if (pbSignalAsserted(f->endSignal)) return;
    // Published by the error flag, like the result by the end signal.
    f->notFound = PB_BOOL_FROM(notFound);
    trStreamSetNotable(f->traceStream);
    trStreamSetPropertyBool(f->traceStream, errorProperty, PB_TRUE);
    if (notFound) trStreamSetPropertyBool(f->traceStream, notFoundProperty, PB_TRUE);
    __atomic_store_n(&f->error, 1, __ATOMIC_RELEASE);
    if (f->errorSignal) pbSignalAssert(f->errorSignal);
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
