/* Store decode results: creation, fields and release of the held objects. */
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_decode_result_private.h"

// Implements the object that carries the outcome of a store decode from the readers to the caller.
// Both create functions go through resultFresh, which retains what it is given, and resultFree
// gives those references back. Whether the store field is null decides between success and error.
PB_TYPE_CREATE_DECLARE(pbStoreDecodeResult, pbStoreDecodeResult);

namespace {

pbObj *storeResultAsObj(void *p) { return reinterpret_cast<pbObj *>(p); }

// Passes null through, so that absent parts need no test in resultFresh or in the getters.
template <class T>
T *storeResultRetained(T *p)
{
    if (p) pbObjRetain(storeResultAsObj(p));
    return p;
}

template <class T>
void storeResultDrop(T *&p)
{
    if (p) pbObjRelease(storeResultAsObj(p));
    p = nullptr;
}

void resultFree(pbObj *obj)
{
    auto *r = (pbStoreDecodeResult *)obj;
    storeResultDrop(r->store);
    storeResultDrop(r->header);
    storeResultDrop(r->error);
}

// The arguments stay owned by the caller, who still has to release its own references. The two
// create functions below see to it that exactly one of store and error is set.
pbStoreDecodeResult *resultFresh(pbStore *store, pbStoreHeader *header, pbStoreDecodeError *error)
{
    auto *r = pbStoreDecodeResultCreateObj();
    r->store = storeResultRetained(store);
    r->header = storeResultRetained(header);
    r->error = storeResultRetained(error);
    return r;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_STORE_DECODE_RESULT, pbStoreDecodeResult, pbStoreDecodeResult, resultFree, nullptr, nullptr);

extern "C" {

pbStoreDecodeResult *pbStoreDecodeResultCreateSuccess(pbStore *store, pbStoreHeader *header)
{
    PB_ASSERT(store);
    // The header may be null, as it is for data without a file header.
    return resultFresh(store, header, nullptr);
}

pbStoreDecodeResult *pbStoreDecodeResultCreateError(pbStoreDecodeError *error)
{
    PB_ASSERT(error);
    return resultFresh(nullptr, nullptr, error);
}

PB_BOOL pbStoreDecodeResultIsSuccess(pbStoreDecodeResult *result)
{
    PB_ASSERT(result);
    // Since a result is created with either a store or an error, this one pointer settles both
    // tests.
    return result->store != nullptr;
}

PB_BOOL pbStoreDecodeResultIsError(pbStoreDecodeResult *result)
{
    PB_ASSERT(result);
    return result->store == nullptr;
}

pbStore *pbStoreDecodeResultStore(pbStoreDecodeResult *result)
{
    PB_ASSERT(result);
    // Returns a new reference for the caller to release, or null on an error result; the header
    // and error getters work alike.
    return storeResultRetained(result->store);
}

PB_BOOL pbStoreDecodeResultHasStore(pbStoreDecodeResult *result) { return pbStoreDecodeResultIsSuccess(result); }

pbStoreHeader *pbStoreDecodeResultHeader(pbStoreDecodeResult *result)
{
    PB_ASSERT(result);
    return storeResultRetained(result->header);
}

PB_BOOL pbStoreDecodeResultHasHeader(pbStoreDecodeResult *result)
{
    PB_ASSERT(result);
    return result->header != nullptr;
}

pbStoreDecodeError *pbStoreDecodeResultError(pbStoreDecodeResult *result)
{
    PB_ASSERT(result);
    return storeResultRetained(result->error);
}

PB_BOOL pbStoreDecodeResultHasError(pbStoreDecodeResult *result)
{
    PB_ASSERT(result);
    return result->error != nullptr;
}

}  // extern "C"
