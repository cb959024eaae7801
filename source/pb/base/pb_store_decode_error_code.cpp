/* Store decode error codes: the enumeration built at start-up and the message texts. */
#include "pb/base/pb_store_decode_error_code.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_string.h"

namespace {

pbEnum *enumeration = nullptr;

struct Code {
    const char *name;
    const char *message;
};

#define PB___STORE_DECODE_ERROR_CODE_ENTRY(name, message) {#name, message}
constexpr Code codes[] = {
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_HEADER, "header malformed"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_ENCODING, "invalid store encoding"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_CHARSET, "invalid charset encoding"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_TRAILING, "trailing content after data"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_END, "unexpected end of input"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_TOKEN, "invalid token"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_UNEXPECTED, "unexpected token"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_NLF, "unexpected new line"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_ADDRESS, "invalid address"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_DUPLICATE, "duplicate address in store"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_ESCAPE, "invalid escape sequence"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_DEPTH, "maximum nesting depth exceeded"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_JSON_ENCODING, "invalid JSON encoding"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_JSON_VALUE, "non-object/array JSON value"),
    PB___STORE_DECODE_ERROR_CODE_ENTRY(PB_STORE_DECODE_ERROR_CODE_LEGACY_BINARY_ENCODING,
                                       "invalid binary store encoding"),
};
static_assert(sizeof codes / sizeof codes[0] == 15);

}  // namespace

extern "C" {

void pb___StoreDecodeErrorCodeStartup(void)
{
    enumeration = pbEnumCreate();
    for (PB_INT code = 0; code < 15; code++) pbEnumSetEnumerantCstr(&enumeration, codes[code].name, -1, code);
}

void pb___StoreDecodeErrorCodeShutdown(void)
{
    pbEnumRelease(enumeration);
    enumeration = nullptr;
}

PB_INT pbStoreDecodeErrorCodeFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbEnumParse(enumeration, pbs);
}

pbString *pbStoreDecodeErrorCodeToString(PB_INT code)
{
    PB_ASSERT(PB_STORE_DECODE_ERROR_CODE_OK( code ));
    return pbStringCreateFromCstr(codes[code].name, -1);
}

pbString *pbStoreDecodeErrorCodeMessageText(PB_INT code)
{
    PB_ASSERT(PB_STORE_DECODE_ERROR_CODE_OK( code ));
    return pbStringCreateFromCstr(codes[code].message, -1);
}

}  // extern "C"
