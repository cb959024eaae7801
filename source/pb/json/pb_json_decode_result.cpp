/* JSON decode results: creation, fields and release of the held objects. */
#include "pb/json/pb_json_decode_result.h"
#include "pb/json/pb_json_decode_result_private.h"

namespace {

// Wraps the outcome of a decode in one reference-counted object. Each create function fills one of
// the two pointers and leaves the other null, and the tests for success and error just look at
// which one is set. The result keeps its own reference to what it holds until resultFree releases
// it.
void resultFree(pbObj *obj)
{
    auto *r = (pbJsonDecodeResult *)obj;
    if (r->value) pbJsonValueRelease(r->value);
    if (r->error) pbJsonDecodeErrorRelease(r->error);
    r->value = nullptr;
    r->error = nullptr;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_JSON_DECODE_RESULT, pbJsonDecodeResult, pbJsonDecodeResult, resultFree, nullptr, nullptr);

extern "C" {

pbJsonDecodeResult *pbJsonDecodeResultCreateSuccess(pbJsonValue *value)
{
    PB_ASSERT(value);
    pbJsonDecodeResult *r = pbJsonDecodeResultCreateObj();
    // The caller keeps its own reference to the value and still has to release it.
    r->value = pbJsonValueRetain(value);
    return r;
}

pbJsonDecodeResult *pbJsonDecodeResultCreateError(pbJsonDecodeError *error)
{
    PB_ASSERT(error);
    pbJsonDecodeResult *r = pbJsonDecodeResultCreateObj();
    r->error = pbJsonDecodeErrorRetain(error);
    return r;
}

PB_BOOL pbJsonDecodeResultIsSuccess(pbJsonDecodeResult *result)
{
    PB_ASSERT(result);
    // A decoded JSON null also counts as success, since it is a value object and not a null
    // pointer.
    return result->value != nullptr;
}

PB_BOOL pbJsonDecodeResultHasValue(pbJsonDecodeResult *result) { return pbJsonDecodeResultIsSuccess(result); }

PB_BOOL pbJsonDecodeResultIsError(pbJsonDecodeResult *result)
{
    PB_ASSERT(result);
    return result->error != nullptr;
}

PB_BOOL pbJsonDecodeResultHasError(pbJsonDecodeResult *result) { return pbJsonDecodeResultIsError(result); }

pbJsonValue *pbJsonDecodeResultValue(pbJsonDecodeResult *result)
{
    PB_ASSERT(result);
    return result->value ? pbJsonValueRetain(result->value) : nullptr;
}

pbJsonDecodeError *pbJsonDecodeResultError(pbJsonDecodeResult *result)
{
    PB_ASSERT(result);
    // The extra reference lets the error outlive the result; the caller releases it.
    return result->error ? pbJsonDecodeErrorRetain(result->error) : nullptr;
}

}  // extern "C"
