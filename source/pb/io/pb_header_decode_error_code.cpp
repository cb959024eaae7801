/* Header decode error codes: the enumeration built at start-up and the message texts. */
#include "pb/io/pb_header_decode_error_code.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_string.h"
#include "pb/pb_private.h"

namespace {

// Gives each header decode failure a name for the enumeration and a fixed English text that
// callers receive as a new string. The two tables run in parallel, so a new code needs an entry in
// both and a wider range check in the header.
constexpr pb::NamedValue kCodes[] = {
    PB_NAMED(PB_HEADER_DECODE_ERROR_CODE_HEADER_START), PB_NAMED(PB_HEADER_DECODE_ERROR_CODE_HEADER_END),
    PB_NAMED(PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF), PB_NAMED(PB_HEADER_DECODE_ERROR_CODE_INDICATOR),
    PB_NAMED(PB_HEADER_DECODE_ERROR_CODE_TYPE),         PB_NAMED(PB_HEADER_DECODE_ERROR_CODE_MODULE_VERSION),
    PB_NAMED(PB_HEADER_DECODE_ERROR_CODE_STORE),
};

/* Indexed by code. */
constexpr const char *kMessages[] = {
    "leading separator line missing",
    "trailing separator line missing",
    "trailing separator line NLF unexpected",
    "indicator line malformed",
    "type invalid",
    "module version invalid",
    "store encoding invalid",
};
// Compares only the counts, so a text put in the wrong slot still compiles.
static_assert(sizeof kMessages / sizeof kMessages[0] == sizeof kCodes / sizeof kCodes[0]);

}  // namespace

PB_ENUM_DEFINE(pbHeaderDecodeErrorCode, pb___HeaderDecodeErrorCode, kCodes, PB_HEADER_DECODE_ERROR_CODE_OK, code);

extern "C" {

pbString *pbHeaderDecodeErrorCodeMessageText(PB_INT code)
{
    // The code is used directly as the index below, so it must be 0 to 6.
    PB_ASSERT(PB_HEADER_DECODE_ERROR_CODE_OK( code ));
    return pbStringCreateFromCstr(kMessages[code], -1);
}

}  // extern "C"
