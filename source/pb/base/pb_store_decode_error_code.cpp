/* Store decode error codes: the enumeration built at start-up and the message texts. */
#include "pb/base/pb_store_decode_error_code.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_string.h"
#include "pb/pb_private.h"

namespace {

// Ties the store decode error codes to their names and message texts. kCodes feeds the enumeration
// that converts between names and numbers, while kMessages is a plain array read by
// pbStoreDecodeErrorCodeMessageText with the code as index.
constexpr pb::NamedValue kCodes[] = {
    PB_NAMED(PB_STORE_DECODE_ERROR_CODE_HEADER),        PB_NAMED(PB_STORE_DECODE_ERROR_CODE_ENCODING),
    PB_NAMED(PB_STORE_DECODE_ERROR_CODE_CHARSET),       PB_NAMED(PB_STORE_DECODE_ERROR_CODE_TRAILING),
    PB_NAMED(PB_STORE_DECODE_ERROR_CODE_END),           PB_NAMED(PB_STORE_DECODE_ERROR_CODE_TOKEN),
    PB_NAMED(PB_STORE_DECODE_ERROR_CODE_UNEXPECTED),    PB_NAMED(PB_STORE_DECODE_ERROR_CODE_NLF),
    PB_NAMED(PB_STORE_DECODE_ERROR_CODE_ADDRESS),       PB_NAMED(PB_STORE_DECODE_ERROR_CODE_DUPLICATE),
    PB_NAMED(PB_STORE_DECODE_ERROR_CODE_ESCAPE),        PB_NAMED(PB_STORE_DECODE_ERROR_CODE_DEPTH),
    PB_NAMED(PB_STORE_DECODE_ERROR_CODE_JSON_ENCODING), PB_NAMED(PB_STORE_DECODE_ERROR_CODE_JSON_VALUE),
    PB_NAMED(PB_STORE_DECODE_ERROR_CODE_LEGACY_BINARY_ENCODING),
};

/* Indexed by code. */
constexpr const char *kMessages[] = {
    "header malformed",
    "invalid store encoding",
    "invalid charset encoding",
    "trailing content after data",
    "unexpected end of input",
    "invalid token",
    "unexpected token",
    "unexpected new line",
    "invalid address",
    "duplicate address in store",
    "invalid escape sequence",
    "maximum nesting depth exceeded",
    "invalid JSON encoding",
    "non-object/array JSON value",
    "invalid binary store encoding",
};
// This compares the lengths and not the order. A new code needs an entry in both tables, its
// message at the index equal to its value, and a higher upper limit in
// PB_STORE_DECODE_ERROR_CODE_OK.
static_assert(sizeof kMessages / sizeof kMessages[0] == sizeof kCodes / sizeof kCodes[0]);

}  // namespace

PB_ENUM_DEFINE(pbStoreDecodeErrorCode, pb___StoreDecodeErrorCode, kCodes, PB_STORE_DECODE_ERROR_CODE_OK, code);

extern "C" {

pbString *pbStoreDecodeErrorCodeMessageText(PB_INT code)
{
    // Keeps the index within 0 to 14, the bounds of kMessages; code 9, for example, gives
    // "duplicate address in store".
    PB_ASSERT(PB_STORE_DECODE_ERROR_CODE_OK( code ));
    return pbStringCreateFromCstr(kMessages[code], -1);
}

}  // extern "C"
