/* The JSON number grammar and white space, as scanners over code points: each returns how many
   characters at the start of chs form that part, 0 if none. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* An optional "-", the integer part, an optional fraction and an optional exponent (RFC 8259). */
PB_INT pb___JsonSkipNumber(const PB_CHAR *chs, PB_INT length);
/* "0" alone, or a digit 1-9 followed by digits. */
PB_INT pb___JsonSkipInt(const PB_CHAR *chs, PB_INT length);
/* "." and at least one digit. */
PB_INT pb___JsonSkipFrac(const PB_CHAR *chs, PB_INT length);
/* "e" or "E", an optional sign, and at least one digit. */
PB_INT pb___JsonSkipExp(const PB_CHAR *chs, PB_INT length);
/* 1 if chs begins with ch. */
PB_INT pb___JsonSkipChar(const PB_CHAR *chs, PB_INT length, PB_CHAR ch);
/* White space: tab, line feed, carriage return and blank; with
   PB_JSON_FLAG_DECODE_ACCEPT_ANY_WHITESPACE in flags, every Unicode white-space character. */
PB_INT pb___JsonSkipWhitespace(const PB_CHAR *chs, PB_INT length, PB_INT flags);

PB_EXTERN_C_END
