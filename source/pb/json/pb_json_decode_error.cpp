/* JSON decode errors: creation, fields, message. */
#include "pb/json/pb_json_decode_error.h"
#include "pb/json/pb_json_decode_error_private.h"

#include "pb/base/pb_string.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_level.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Pairs an error code with an optional location in a reference-counted object. Creation takes its
// own reference to the location, errorFree drops it again, and the location getter hands out a
// further one for the caller to release. A null location is allowed and means that no position is
// held.
void errorFree(pbObj *obj)
{
    auto *e = (pbJsonDecodeError *)obj;
    if (e->location) pbLocationRelease(e->location);
    e->location = nullptr;
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_JSON_DECODE_ERROR, pbJsonDecodeError, pbJsonDecodeError, errorFree, nullptr, nullptr);

extern "C" {

pbJsonDecodeError *pbJsonDecodeErrorCreate(PB_INT errCode, pbLocation *location)
{
    PB_ASSERT(PB_JSON_DECODE_ERROR_CODE_OK( errCode ));
    pbJsonDecodeError *e = pbJsonDecodeErrorCreateObj();
    e->code = errCode;
    // Without a location the field stays as pbJsonDecodeErrorCreateObj left it; the getters and
    // errorFree rely on that being null.
    if (location) e->location = pbLocationRetain(location);
    return e;
}

PB_INT pbJsonDecodeErrorCode(pbJsonDecodeError *error)
{
    PB_ASSERT(error);
    return error->code;
}

pbLocation *pbJsonDecodeErrorLocation(pbJsonDecodeError *error)
{
    PB_ASSERT(error);
    return error->location ? pbLocationRetain(error->location) : nullptr;
}

PB_BOOL pbJsonDecodeErrorHasLocation(pbJsonDecodeError *error)
{
    PB_ASSERT(error);
    return error->location != nullptr;
}

pbMessage *pbJsonDecodeErrorToMessage(pbJsonDecodeError *error)
{
    PB_ASSERT(error);
    auto text = pb::adopt(pbJsonDecodeErrorCodeMessageText(error->code));
    return pbMessageCreate(PB_MESSAGE_LEVEL_ERROR, error->location, text.get());
}

}  // extern "C"
