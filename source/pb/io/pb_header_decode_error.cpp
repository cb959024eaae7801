/* Header decode errors: creation, fields and the message. */
#include "pb/io/pb_header_decode_error.h"
#include "pb/io/pb_header_decode_error_private.h"

#include "pb/base/pb_store_decode_error.h"
#include "pb/base/pb_store_decode_error_private.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_level.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Describes why a header failed to decode, as a code with an optional location and, for a broken
// store, the underlying store error. Two creators keep these consistent: one takes any valid code
// but the store code, the other sets that code itself and takes the location from the store error.
// The object owns its references and its accessors return new ones, or null where nothing is set.
// This helper lets both accept null.
template <class T>
T *headerErrorRetained(T *p)
{
    if (p) pbObjRetain(reinterpret_cast<pbObj *>(p));
    return p;
}

void errorFree(pbObj *obj)
{
    auto *e = (pbHeaderDecodeError *)obj;
    if (e->location) pbLocationRelease(e->location);
    if (e->storeDecodeError) pbStoreDecodeErrorRelease(e->storeDecodeError);
    e->location = nullptr;
    e->storeDecodeError = nullptr;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_HEADER_DECODE_ERROR, pbHeaderDecodeError, pbHeaderDecodeError, errorFree, nullptr, nullptr);

extern "C" {

pbHeaderDecodeError *pbHeaderDecodeErrorCreate(PB_INT code, pbLocation *location)
{
    PB_ASSERT(PB_HEADER_DECODE_ERROR_CODE_OK( code ));
    // Keeps the rule that the store code and a store error occur only together.
    PB_ASSERT(code != PB_HEADER_DECODE_ERROR_CODE_STORE);
    pbHeaderDecodeError *e = pbHeaderDecodeErrorCreateObj();
    e->code = code;
    e->location = headerErrorRetained(location);
    return e;
}

pbHeaderDecodeError *pbHeaderDecodeErrorCreateWithStoreDecodeError(pbStoreDecodeError *storeDecodeError)
{
    PB_ASSERT(storeDecodeError);
    pbHeaderDecodeError *e = pbHeaderDecodeErrorCreateObj();
    e->code = PB_HEADER_DECODE_ERROR_CODE_STORE;
    // Stored without another retain although errorFree releases it, so the accessor has to hand
    // over a reference.
    e->location = pbStoreDecodeErrorLocation(storeDecodeError);
    e->storeDecodeError = headerErrorRetained(storeDecodeError);
    return e;
}

PB_INT pbHeaderDecodeErrorCode(pbHeaderDecodeError *error)
{
    PB_ASSERT(error);
    return error->code;
}

pbLocation *pbHeaderDecodeErrorLocation(pbHeaderDecodeError *error)
{
    PB_ASSERT(error);
    return headerErrorRetained(error->location);
}

PB_BOOL pbHeaderDecodeErrorHasLocation(pbHeaderDecodeError *error)
{
    PB_ASSERT(error);
    return error->location != nullptr;
}

pbStoreDecodeError *pbHeaderDecodeErrorStoreDecodeError(pbHeaderDecodeError *error)
{
    PB_ASSERT(error);
    return headerErrorRetained(error->storeDecodeError);
}

PB_BOOL pbHeaderDecodeErrorHasStoreDecodeError(pbHeaderDecodeError *error)
{
    PB_ASSERT(error);
    return error->storeDecodeError != nullptr;
}

pbMessage *pbHeaderDecodeErrorToMessage(pbHeaderDecodeError *error)
{
    PB_ASSERT(error);
    // The store error builds the whole message, as it knows the cause in more detail than the
    // header's code does.
    if (error->storeDecodeError) return pbStoreDecodeErrorToMessage(error->storeDecodeError);
    auto text = pb::adopt(pbHeaderDecodeErrorCodeMessageText(error->code));
    return pbMessageCreate(PB_MESSAGE_LEVEL_ERROR, error->location, text.get());
}

}  // extern "C"
