/* Character classes of structured mail header fields, on code points. Every character above
   U+007F is an ordinary atom character. */
#pragma once

#include "pb/sys/pb_types.h"

/* Sorts single code points into character classes by direct comparison, without tables or state. */
inline bool rfc___MailCharIsAlpha(PB_CHAR ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
inline bool rfc___MailCharIsDigit(PB_CHAR ch) { return ch >= '0' && ch <= '9'; }
inline bool rfc___MailCharIsCr(PB_CHAR ch) { return ch == 0x0D; }
inline bool rfc___MailCharIsLf(PB_CHAR ch) { return ch == 0x0A; }
inline bool rfc___MailCharIsHtab(PB_CHAR ch) { return ch == 0x09; }
inline bool rfc___MailCharIsSpace(PB_CHAR ch) { return ch == 0x20; }
inline bool rfc___MailCharIsLwsp(PB_CHAR ch) { return ch == 0x20 || ch == 0x09; }
inline bool rfc___MailCharIsQuotationMark(PB_CHAR ch) { return ch == 0x22; }
/* CR, LF and tab are inside this range, but space (0x20) is not, so a scan that must stop at
   blanks has to test for space as well. */
inline bool rfc___MailCharIsCtl(PB_CHAR ch) { return ch <= 0x1F || ch == 0x7F; }

/* The backslash and both kinds of bracket are specials, so none of them can stand bare in an atom. */
inline bool rfc___MailCharIsSpecial(PB_CHAR ch)
{
    switch (ch) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';':
    case ':': case '\\': case '"': case '.': case '[': case ']':
        return true;
    default:
        return false;
    }
}
