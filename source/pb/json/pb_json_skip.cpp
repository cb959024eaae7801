/* The JSON number grammar and white space. */
#include "pb/json/pb_json_skip.h"

#include "pb/json/pb_json_flags.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

bool isDigit(PB_CHAR ch) { return ch >= '0' && ch <= '9'; }

PB_INT skipDigits(const PB_CHAR *chs, PB_INT length)
{
    PB_INT n = 0;
    while (n < length && isDigit(chs[n])) n++;
    return n;
}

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
    return length > 0 && chs[0] == ch ? 1 : 0;
}

PB_INT pb___JsonSkipInt(const PB_CHAR *chs, PB_INT length)
{
    checkArgs(chs, length);
    if (length == 0 || !isDigit(chs[0])) return 0;
    if (chs[0] == '0') return 1;
    return skipDigits(chs, length);
}

PB_INT pb___JsonSkipFrac(const PB_CHAR *chs, PB_INT length)
{
    checkArgs(chs, length);
    if (!pb___JsonSkipChar(chs, length, '.')) return 0;
    const PB_INT digits = skipDigits(chs + 1, length - 1);
    return digits ? 1 + digits : 0;
}

PB_INT pb___JsonSkipExp(const PB_CHAR *chs, PB_INT length)
{
    checkArgs(chs, length);
    if (length == 0 || (chs[0] != 'e' && chs[0] != 'E')) return 0;
    PB_INT n = 1;
    if (n < length && (chs[n] == '+' || chs[n] == '-')) n++;
    const PB_INT digits = skipDigits(chs + n, length - n);
    return digits ? n + digits : 0;
}

PB_INT pb___JsonSkipNumber(const PB_CHAR *chs, PB_INT length)
{
    checkArgs(chs, length);
    PB_INT n = pb___JsonSkipChar(chs, length, '-');
    const PB_INT integer = pb___JsonSkipInt(chs + n, length - n);
    if (!integer) return 0;
    n += integer;
    n += pb___JsonSkipFrac(chs + n, length - n);
    n += pb___JsonSkipExp(chs + n, length - n);
    return n;
}

PB_INT pb___JsonSkipWhitespace(const PB_CHAR *chs, PB_INT length, PB_INT flags)
{
    checkArgs(chs, length);
    PB_INT n = 0;
    if (flags & PB_JSON_FLAG_DECODE_ACCEPT_ANY_WHITESPACE) {
        while (n < length && chs[n] <= PB_CHAR_MAX && pbUnicodeIsWhiteSpace(chs[n])) n++;
        return n;
    }
    while (n < length && (chs[n] == ' ' || chs[n] == '\n' || chs[n] == '\r' || chs[n] == '\t')) n++;
    return n;
}

}  // extern "C"
