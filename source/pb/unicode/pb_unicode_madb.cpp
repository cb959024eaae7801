/* The small hand-written character ranges. */
#include "pb/unicode/pb_unicode_madb_private.h"

extern "C" {

// Decides by comparisons alone, without tables or shared state, so each lookup stands by itself; a
// code point outside the ranges gets PB_FALSE, or -1 from the hexadecimal lookup.
PB_BOOL pb___UnicodeWhiteSpaceDbLookup(PB_CHAR ch)
{
    if (ch <= 0x20) return ch == 0x20 || (ch >= 0x09 && ch <= 0x0D);
    if (ch < 0x85) return PB_FALSE;
    switch (ch) {
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return PB_TRUE;
    default:
        return ch >= 0x2000 && ch <= 0x200A;
    }
}

PB_BOOL pb___UnicodeNlfDbLookup(PB_CHAR ch)
{
    return (ch >= 0x0A && ch <= 0x0D) || ch == 0x0085 || ch == 0x2028 || ch == 0x2029;
}

PB_INT pb___UnicodeHexDigitDbLookup(PB_CHAR ch)
{
    // The fullwidth forms sit at the ASCII positions plus 0xFEE0.
    if (ch >= 0xFF10 && ch <= 0xFF46) ch -= 0xFEE0;
    // U+FF21 arrives here as 0x41 and gives 10, while U+FF1A becomes a colon and falls through to
    // -1.
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

}  // extern "C"
