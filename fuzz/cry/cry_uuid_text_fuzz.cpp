/* Any bytes as UUID text: the parser never aborts; it accepts exactly the texts whose body,
   inside white space and enclosures, is 32 ASCII hexadecimal digits and four separators in
   their places; and what it accepts prints under every flag word as text it reads back equal. */
#include <string.h>

#include "cry/uuid/cry_uuid.h"
#include "cry_fuzz_support.h"
#include "pb/runtime/pb_ref.h"

namespace cry_uuid_text_fuzz {

namespace {

bool isHex(PB_CHAR ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

/* The reference reading, layer by layer on copies: slow, but plain. */
bool bodyOk(pbString *text)
{
    auto rest = pb::adopt(pbStringCreateFrom(text));
    pbStringTrim(rest.ptr());
    for (;;) {
        const PB_INT length = pbStringLength(rest.get());
        if (length < 2) return false;
        const PB_CHAR first = pbStringCharAt(rest.get(), 0), last = pbStringCharAt(rest.get(), length - 1);
        if (!((first == '{' && last == '}') || (first == '\'' && last == '\'') || (first == '"' && last == '"'))) break;
        rest = pb::adopt(pbStringCreateFromInner(rest.get(), 1, length - 2));
    }
    if (pbStringLength(rest.get()) != 36) return false;
    int digits = 0, separators = 0;
    for (PB_INT i = 0; i < 36; i++) {
        const PB_CHAR ch = pbStringCharAt(rest.get(), i);
        if (i == 8 || i == 13 || i == 18 || i == 23)
            separators += ch == '-' || ch == '_';
        else
            digits += isHex(ch);
    }
    return digits == 32 && separators == 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto text = pb::adopt(pbStringCreateFromUtf8((const char *)data, (PB_INT)size));
    auto uuid = pb::adopt(cryUuidTryCreateFromString(text.get()));
    PBFUZZ_CHECK(!!uuid == bodyOk(text.get()));
    if (!uuid) return 0;
    for (cryUuidStringFlags flags = 0; flags < 32; flags++) {
        auto printed = pb::adopt(cryUuidToStringWithFlags(uuid.get(), flags));
        auto again = pb::adopt(cryUuidTryCreateFromString(printed.get()));
        PBFUZZ_CHECK(again && cryUuidEquals(again.get(), uuid.get()));
    }
    return 0;
}

}  // namespace cry_uuid_text_fuzz
