/* The JSON number grammar and white space. */
#include "pb/json/pb_json_skip_private.h"

#include "pb/json/pb_json_flags.h"
#include "pb/json/pb_json_skip_template_private.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

// Checks the buffer and hands it to the scanner templates, instantiated here for code points. A
// null buffer is accepted only with length 0. White space alone has a second path, chosen by a
// flag.
void checkArgs(const PB_CHAR *chs, PB_INT length)
{
    PB_ASSERT(length >= 0);
    PB_ASSERT(chs || length == 0);
}

}  // namespace

extern "C" {

PB_INT pb___JsonSkipChar(const PB_CHAR *chs, PB_INT length, PB_CHAR ch)
{
    checkArgs(chs, length);
    return pb::json::skipChar(chs, length, ch);
}

PB_INT pb___JsonSkipInt(const PB_CHAR *chs, PB_INT length)
{
    checkArgs(chs, length);
    return pb::json::skipInt(chs, length);
}

PB_INT pb___JsonSkipFrac(const PB_CHAR *chs, PB_INT length)
{
    checkArgs(chs, length);
    return pb::json::skipFrac(chs, length);
}

PB_INT pb___JsonSkipExp(const PB_CHAR *chs, PB_INT length)
{
    checkArgs(chs, length);
    return pb::json::skipExp(chs, length);
}

// An incomplete fraction or exponent is left unread and does not fail the number: "1.e5" gives 1,
// while "-" gives 0.
PB_INT pb___JsonSkipNumber(const PB_CHAR *chs, PB_INT length)
{
    checkArgs(chs, length);
    return pb::json::skipNumber(chs, length);
}

PB_INT pb___JsonSkipWhitespace(const PB_CHAR *chs, PB_INT length, PB_INT flags)
{
    checkArgs(chs, length);
    PB_INT n = 0;
    // The range test comes before the property lookup, so a value above PB_CHAR_MAX ends the run
    // without being looked up.
    if (flags & PB_JSON_FLAG_DECODE_ACCEPT_ANY_WHITESPACE) {
        while (n < length && chs[n] <= PB_CHAR_MAX && pbUnicodeIsWhiteSpace(chs[n])) n++;
        return n;
    }
    return pb::json::skipPlainWhitespace(chs, length);
}

}  // extern "C"
