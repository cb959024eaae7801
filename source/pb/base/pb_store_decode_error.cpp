/* Store decode errors: creation, fields and release of the nested objects. */
#include "pb/base/pb_store_decode_error.h"
#include "pb/base/pb_store_decode_error_private.h"

#include "pb/base/pb_string.h"
#include "pb/io/pb_header_decode_error.h"
#include "pb/io/pb_header_decode_error_private.h"
#include "pb/json/pb_json_decode_error.h"
#include "pb/json/pb_json_decode_error_private.h"
#include "pb/runtime/pb_ref.h"

/* Locations and messages come with the parser location map; until it is part of the build the
   reader's errors and values carry no location. */
#if __has_include("pb/io/pb_parser_location_map.h")
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_parser_location_map.h"
#define PB___STORE_LOCATIONS 1
#else
#define PB___STORE_LOCATIONS 0
#endif

namespace {

// Implements the error object of a store decode, which holds a code, an optional location and at
// most one nested error from the header or JSON reader. The create functions take their own
// references to what they are given, the getters hand out further ones, and errorFree releases the
// object's own at the end. Text readers come in through
// pb___StoreDecodeErrorCreateWithLocationMap, which turns a position in the text into a location
// first. Without the parser location map in the build, the map functions return null and such
// errors simply have no location.
pbObj *asObj(void *p) { return reinterpret_cast<pbObj *>(p); }

// Adds a reference when there is an object and passes null through. It serves both for storing an
// argument in a field and for handing a field to a caller, who then owns that reference.
template <class T>
T *retained(T *p)
{
    if (p) pbObjRetain(asObj(p));
    return p;
}

template <class T>
void drop(T *&p)
{
    if (p) pbObjRelease(asObj(p));
    p = nullptr;
}

// Runs over all three references, though a given error seldom has them all; drop skips the null
// ones.
void errorFree(pbObj *obj)
{
    auto *e = (pbStoreDecodeError *)obj;
    drop(e->location);
    drop(e->headerDecodeError);
    drop(e->jsonDecodeError);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_STORE_DECODE_ERROR, pbStoreDecodeError, pbStoreDecodeError, errorFree, nullptr, nullptr);

extern "C" {

pbStoreDecodeError *pbStoreDecodeErrorCreate(PB_INT code, pbLocation *location)
{
    PB_ASSERT(PB_STORE_DECODE_ERROR_CODE_OK( code ));
    // Just code and location are set here. The getters and errorFree test the nested pointers
    // against null, so this relies on a new object starting with null fields.
    auto *e = pbStoreDecodeErrorCreateObj();
    e->code = code;
    e->location = retained(location);
    return e;
}

pbStoreDecodeError *pbStoreDecodeErrorCreateWithHeaderDecodeError(pbHeaderDecodeError *headerDecodeError)
{
    PB_ASSERT(headerDecodeError);
    auto *e = pbStoreDecodeErrorCreateObj();
    e->code = PB_STORE_DECODE_ERROR_CODE_HEADER;
    // Stored without a further retain: errorFree releases the field, so the getter's result has to
    // be a reference owned by this object.
    e->location = pbHeaderDecodeErrorLocation(headerDecodeError);
    e->headerDecodeError = retained(headerDecodeError);
    return e;
}

pbStoreDecodeError *pbStoreDecodeErrorCreateWithJsonDecodeError(pbJsonDecodeError *jsonDecodeError)
{
    PB_ASSERT(jsonDecodeError);
    auto *e = pbStoreDecodeErrorCreateObj();
    e->code = PB_STORE_DECODE_ERROR_CODE_JSON_ENCODING;
    e->location = pbJsonDecodeErrorLocation(jsonDecodeError);
    e->jsonDecodeError = retained(jsonDecodeError);
    return e;
}

pbParserLocationMap *pb___StoreLocationMapCreate(pbLocation *base, PB_INT nlfFlags, const PB_CHAR *chs, PB_INT count)
{
#if PB___STORE_LOCATIONS
    return pbParserLocationMapCreate(base, nlfFlags, chs, count);
#else
    (void)base, (void)nlfFlags, (void)chs, (void)count;
    return nullptr;
#endif
}

pbLocation *pb___StoreLocationMapLookup(pbParserLocationMap *map, const PB_CHAR *position)
{
#if PB___STORE_LOCATIONS
    // A null position is allowed and means "no location", as does a null map.
    if (map && position) return pbParserLocationMapLookup(map, position);
#else
    (void)map, (void)position;
#endif
    return nullptr;
}

pbStoreDecodeError *pb___StoreDecodeErrorCreateWithLocationMap(PB_INT code, pbParserLocationMap *map,
                                                               const PB_CHAR *position)
{
    // The new error retains the location itself; this reference is dropped when the function
    // returns.
    auto location = pb::adopt(pb___StoreLocationMapLookup(map, position));
    return pbStoreDecodeErrorCreate(code, location.get());
}

#if PB___STORE_LOCATIONS
pbMessage *pbStoreDecodeErrorToMessage(pbStoreDecodeError *error)
{
    PB_ASSERT(error);
    // A nested error knows more about the problem than the store code, so its message goes first.
    // The create functions set at most one of the two, so the order of the tests does not matter.
    if (error->jsonDecodeError) return pbJsonDecodeErrorToMessage(error->jsonDecodeError);
    if (error->headerDecodeError) return pbHeaderDecodeErrorToMessage(error->headerDecodeError);
    auto text = pb::adopt(pbStoreDecodeErrorCodeMessageText(error->code));
    return pbMessageCreate(PB_MESSAGE_LEVEL_ERROR, error->location, text.get());
}
#endif

PB_INT pbStoreDecodeErrorCode(pbStoreDecodeError *error)
{
    PB_ASSERT(error);
    return error->code;
}

pbLocation *pbStoreDecodeErrorLocation(pbStoreDecodeError *error)
{
    PB_ASSERT(error);
    // The caller receives its own reference and must release it, or null when there is no
    // location. The nested error getters below follow the same rule.
    return retained(error->location);
}

PB_BOOL pbStoreDecodeErrorHasLocation(pbStoreDecodeError *error)
{
    PB_ASSERT(error);
    return error->location != nullptr;
}

pbHeaderDecodeError *pbStoreDecodeErrorHeaderDecodeError(pbStoreDecodeError *error)
{
    PB_ASSERT(error);
    return retained(error->headerDecodeError);
}

PB_BOOL pbStoreDecodeErrorHasHeaderDecodeError(pbStoreDecodeError *error)
{
    PB_ASSERT(error);
    return error->headerDecodeError != nullptr;
}

pbJsonDecodeError *pbStoreDecodeErrorJsonDecodeError(pbStoreDecodeError *error)
{
    PB_ASSERT(error);
    return retained(error->jsonDecodeError);
}

PB_BOOL pbStoreDecodeErrorHasJsonDecodeError(pbStoreDecodeError *error)
{
    PB_ASSERT(error);
    return error->jsonDecodeError != nullptr;
}

}  // extern "C"
