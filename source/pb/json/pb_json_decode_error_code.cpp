/* JSON decode error codes: the enumeration built at start-up and the message texts. */
#include "pb/json/pb_json_decode_error_code.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_string.h"
#include "pb/pb_private.h"

namespace {

// Ties each decode error code to its name and its message text. The names feed the enumeration
// defined below, while the texts are looked up directly with the code as index.
constexpr pb::NamedValue kCodes[] = {
    PB_NAMED(PB_JSON_DECODE_ERROR_CODE_CHARSET),    PB_NAMED(PB_JSON_DECODE_ERROR_CODE_TRAILING),
    PB_NAMED(PB_JSON_DECODE_ERROR_CODE_END),        PB_NAMED(PB_JSON_DECODE_ERROR_CODE_TOKEN),
    PB_NAMED(PB_JSON_DECODE_ERROR_CODE_UNEXPECTED), PB_NAMED(PB_JSON_DECODE_ERROR_CODE_DUPLICATE),
    PB_NAMED(PB_JSON_DECODE_ERROR_CODE_ESCAPE),     PB_NAMED(PB_JSON_DECODE_ERROR_CODE_DEPTH),
};

/* Indexed by code. */
constexpr const char *kMessages[] = {
    "invalid charset encoding",
    "trailing content after JSON data",
    "unexpected end of input",
    "invalid JSON token",
    "unexpected JSON token",
    "duplicate member name in JSON object",
    "invalid escape sequence",
    "maximum nesting depth exceeded",
};
// Compares only the number of entries, not their order: a new code needs its text at the matching
// index and a higher upper bound in PB_JSON_DECODE_ERROR_CODE_OK.
static_assert(sizeof kMessages / sizeof kMessages[0] == sizeof kCodes / sizeof kCodes[0]);

}  // namespace

PB_ENUM_DEFINE(pbJsonDecodeErrorCode, pb___JsonDecodeErrorCode, kCodes, PB_JSON_DECODE_ERROR_CODE_OK, ec);

extern "C" {

pbString *pbJsonDecodeErrorCodeMessageText(PB_INT ec)
{
    PB_ASSERT(PB_JSON_DECODE_ERROR_CODE_OK( ec ));
    // Code 5, for example, gives "duplicate member name in JSON object".
    return pbStringCreateFromCstr(kMessages[ec], -1);
}

}  // extern "C"
