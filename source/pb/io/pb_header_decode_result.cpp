/* Header decode results: creation and fields. */
#include "pb/io/pb_header_decode_result.h"
#include "pb/io/pb_header_decode_result_private.h"

#include "pb/base/pb_buffer.h"
#include "pb/io/pb_header.h"
#include "pb/io/pb_location.h"
#include "pb/runtime/pb_ref.h"

// Holds the outcome of decoding a header as one object that is either a success with three parts
// or an error. The error field alone decides which: the success form leaves it null, and the error
// form leaves the three parts null. Results retain what they are given and release it in the free
// function, while getters hand out a further reference that the caller must release.
PB_TYPE_CREATE_DECLARE(pbHeaderDecodeResult, pbHeaderDecodeResult);

namespace {

// Adds a reference and passes the pointer through, so it fits in an assignment or a return. Null
// stays null, which lets getters serve fields that the other form leaves unset.
template <class T>
T *headerResultRetained(T *p)
{
    if (p) pbObjRetain(reinterpret_cast<pbObj *>(p));
    return p;
}

template <class T>
void headerResultDrop(T *&p)
{
    if (p) pbObjRelease(reinterpret_cast<pbObj *>(p));
    p = nullptr;
}

// Runs for both forms, so some fields are null here; the drop helper skips those.
void resultFree(pbObj *obj)
{
    auto *r = (pbHeaderDecodeResult *)obj;
    headerResultDrop(r->header);
    headerResultDrop(r->trailing);
    headerResultDrop(r->trailingBaseLocation);
    headerResultDrop(r->error);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_HEADER_DECODE_RESULT, pbHeaderDecodeResult, pbHeaderDecodeResult, resultFree, nullptr, nullptr);

extern "C" {

pbHeaderDecodeResult *pbHeaderDecodeResultCreateSuccess(pbHeader *header, pbBuffer *trailing,
                                                        pbLocation *trailingBaseLocation)
{
    // All three parts are required, so a header with nothing after it still needs an empty buffer
    // and a location.
    PB_ASSERT(header);
    PB_ASSERT(trailing);
    PB_ASSERT(trailingBaseLocation);
    pbHeaderDecodeResult *r = pbHeaderDecodeResultCreateObj();
    r->header = headerResultRetained(header);
    r->trailing = headerResultRetained(trailing);
    r->trailingBaseLocation = headerResultRetained(trailingBaseLocation);
    return r;
}

pbHeaderDecodeResult *pbHeaderDecodeResultCreateError(pbHeaderDecodeError *error)
{
    PB_ASSERT(error);
    pbHeaderDecodeResult *r = pbHeaderDecodeResultCreateObj();
    r->error = headerResultRetained(error);
    return r;
}

// Not for the STORE code, which needs the form that carries a store decode error.
pbHeaderDecodeResult *pb___HeaderDecodeResultCreateErrorWithCode(PB_INT code, pbLocation *location)
{
    // The result takes its own reference, so the one adopted here can go at the end of the scope,
    // leaving the result as the error's owner.
    auto error = pb::adopt(pbHeaderDecodeErrorCreate(code, location));
    return pbHeaderDecodeResultCreateError(error.get());
}

pbHeaderDecodeResult *pb___HeaderDecodeResultCreateErrorWithStoreDecodeError(pbStoreDecodeError *storeDecodeError)
{
    auto error = pb::adopt(pbHeaderDecodeErrorCreateWithStoreDecodeError(storeDecodeError));
    return pbHeaderDecodeResultCreateError(error.get());
}

PB_BOOL pbHeaderDecodeResultIsSuccess(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return result->error == nullptr;
}

PB_BOOL pbHeaderDecodeResultIsError(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return result->error != nullptr;
}

// Null for an error result.
pbHeader *pbHeaderDecodeResultHeader(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return headerResultRetained(result->header);
}

PB_BOOL pbHeaderDecodeResultHasHeader(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return result->header != nullptr;
}

pbBuffer *pbHeaderDecodeResultTrailing(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return headerResultRetained(result->trailing);
}

PB_BOOL pbHeaderDecodeResultHasTrailing(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return result->trailing != nullptr;
}

pbLocation *pbHeaderDecodeResultTrailingBaseLocation(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return headerResultRetained(result->trailingBaseLocation);
}

PB_BOOL pbHeaderDecodeResultHasTrailingBaseLocation(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return result->trailingBaseLocation != nullptr;
}

pbHeaderDecodeError *pbHeaderDecodeResultError(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return headerResultRetained(result->error);
}

PB_BOOL pbHeaderDecodeResultHasError(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    return result->error != nullptr;
}

pbMessage *pbHeaderDecodeResultErrorToMessage(pbHeaderDecodeResult *result)
{
    PB_ASSERT(result);
    // Only an error result has a message, so callers check the kind first.
    PB_ASSERT(result->error);
    return pbHeaderDecodeErrorToMessage(result->error);
}

}  // extern "C"
