/* The scanners of pb_json_skip_private.h over any code unit: the decoder reads UTF-8 bytes as well
   as code points, and the grammar of numbers and plain white space is ASCII either way. */
#pragma once

#include "pb/sys/pb_types.h"

namespace pb::json {

template <class Unit>
inline bool isDigit(Unit ch)
{
    return ch >= '0' && ch <= '9';
}

template <class Unit>
inline PB_INT skipDigits(const Unit *chs, PB_INT length)
{
    PB_INT n = 0;
    while (n < length && isDigit(chs[n])) n++;
    return n;
}

template <class Unit>
inline PB_INT skipChar(const Unit *chs, PB_INT length, PB_CHAR ch)
{
    return length > 0 && (PB_CHAR)chs[0] == ch ? 1 : 0;
}

template <class Unit>
inline PB_INT skipInt(const Unit *chs, PB_INT length)
{
    if (length == 0 || !isDigit(chs[0])) return 0;
    if (chs[0] == '0') return 1;
    return skipDigits(chs, length);
}

template <class Unit>
inline PB_INT skipFrac(const Unit *chs, PB_INT length)
{
    if (!skipChar(chs, length, '.')) return 0;
    const PB_INT digits = skipDigits(chs + 1, length - 1);
    return digits ? 1 + digits : 0;
}

template <class Unit>
inline PB_INT skipExp(const Unit *chs, PB_INT length)
{
    if (length == 0 || (chs[0] != 'e' && chs[0] != 'E')) return 0;
    PB_INT n = 1;
    if (n < length && (chs[n] == '+' || chs[n] == '-')) n++;
    const PB_INT digits = skipDigits(chs + n, length - n);
    return digits ? n + digits : 0;
}

template <class Unit>
inline PB_INT skipNumber(const Unit *chs, PB_INT length)
{
    PB_INT n = skipChar(chs, length, '-');
    const PB_INT integer = skipInt(chs + n, length - n);
    if (!integer) return 0;
    n += integer;
    n += skipFrac(chs + n, length - n);
    n += skipExp(chs + n, length - n);
    return n;
}

/* Tab, line feed, carriage return and blank. */
template <class Unit>
inline PB_INT skipPlainWhitespace(const Unit *chs, PB_INT length)
{
    PB_INT n = 0;
    while (n < length && (chs[n] == ' ' || chs[n] == '\n' || chs[n] == '\r' || chs[n] == '\t')) n++;
    return n;
}

}  // namespace pb::json
