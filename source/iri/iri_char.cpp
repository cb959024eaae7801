/* Character classes of the IRI grammar: the ASCII classes come from one table of class bits built
   at compile time, the non-ASCII ones are ranges. */
#include "iri/iri_char_private.h"

#include <array>

namespace {

// Each class is one bit, so a table entry can hold several classes and one mask can test for
// several at once. The highest bit, 32, still fits in the uint8_t entries.
enum : uint8_t {
    kAlpha = 1,
    kDigit = 2,
    kHexLetter = 4,
    kGenDelim = 8,
    kSubDelim = 16,
    kUnreservedMark = 32,
};

constexpr std::array<uint8_t, 128> makeAsciiClasses()
{
    std::array<uint8_t, 128> t{};
    for (int c = 'A'; c <= 'Z'; c++) t[c] |= kAlpha;
    for (int c = 'a'; c <= 'z'; c++) t[c] |= kAlpha;
    for (int c = '0'; c <= '9'; c++) t[c] |= kDigit;
    // These letters already carry kAlpha, so the bit is added with OR: 'B' ends as 1 | 4 = 5 and
    // passes both the letter and the hex tests.
    for (int c = 'A'; c <= 'F'; c++) t[c] |= kHexLetter;
    for (int c = 'a'; c <= 'f'; c++) t[c] |= kHexLetter;
    for (char c : {':', '/', '?', '#', '[', ']', '@'}) t[(int)c] |= kGenDelim;
    for (char c : {'!', '$', '&', '\'', '(', ')', '*', '+', ',', ';', '='}) t[(int)c] |= kSubDelim;
    for (char c : {'-', '.', '_', '~'}) t[(int)c] |= kUnreservedMark;
    return t;
}

constexpr std::array<uint8_t, 128> kAscii = makeAsciiClasses();

// The bound comes first because the table has 128 entries; a character from 128 up belongs to no
// ASCII class and must not index it.
inline bool asciiIs(PB_CHAR ch, uint8_t classes) { return ch < 128 && (kAscii[ch] & classes) != 0; }

}  // namespace

extern "C" {

PB_BOOL iri___CharIsAlpha(PB_CHAR ch) { return asciiIs(ch, kAlpha); }

PB_BOOL iri___CharIsDigit(PB_CHAR ch, PB_INT *value)
{
    const bool is = asciiIs(ch, kDigit);
    if (value) *value = is ? (PB_INT)(ch - '0') : -1;
    return is;
}

PB_BOOL iri___CharIsHexdig(PB_CHAR ch, PB_INT *value)
{
    PB_INT v = -1;
    if (asciiIs(ch, kDigit))
        v = ch - '0';
    else if (asciiIs(ch, kHexLetter))
        v = (ch | 0x20) - 'a' + 10;
    if (value) *value = v;
    return v >= 0;
}

PB_BOOL iri___CharIsCr(PB_CHAR ch) { return ch == 0x0D; }
PB_BOOL iri___CharIsLf(PB_CHAR ch) { return ch == 0x0A; }
PB_BOOL iri___CharIsSp(PB_CHAR ch) { return ch == 0x20; }
PB_BOOL iri___CharIsDquote(PB_CHAR ch) { return ch == 0x22; }
PB_BOOL iri___CharIsGenDelims(PB_CHAR ch) { return asciiIs(ch, kGenDelim); }
PB_BOOL iri___CharIsSubDelims(PB_CHAR ch) { return asciiIs(ch, kSubDelim); }
PB_BOOL iri___CharIsReserved(PB_CHAR ch) { return asciiIs(ch, kGenDelim | kSubDelim); }
PB_BOOL iri___CharIsUnreserved(PB_CHAR ch) { return asciiIs(ch, kAlpha | kDigit | kUnreservedMark); }

PB_BOOL iri___CharIsUcschar(PB_CHAR ch)
{
    if (ch < 0xA0) return false;
    if (ch <= 0xD7FF) return true;
    // Surrogates (0xD800 to 0xDFFF), the private range up to 0xF8FF, and 0xFDD0 to 0xFDEF fall
    // between the accepted ranges and are refused here.
    if (ch < 0x10000) return (ch >= 0xF900 && ch <= 0xFDCF) || (ch >= 0xFDF0 && ch <= 0xFFEF);
    // Planes 1 to 13 lose their last two code points; plane 14 starts at U+E1000.
    if (ch >= 0xE0000 && ch < 0xE1000) return false;
    // The mask gives the position inside the plane, so one test serves them all: 0x1FFFD passes,
    // 0x1FFFE does not.
    return ch <= 0xEFFFF && (ch & 0xFFFF) <= 0xFFFD;
}

PB_BOOL iri___CharIsIunreserved(PB_CHAR ch) { return iri___CharIsUnreserved(ch) || iri___CharIsUcschar(ch); }

PB_BOOL iri___CharIsIprivate(PB_CHAR ch)
{
    // These ranges do not overlap those of iri___CharIsUcschar, so a private character is never
    // iunreserved; callers that accept it must ask for it separately.
    return (ch >= 0xE000 && ch <= 0xF8FF) || (ch >= 0xF0000 && ch <= 0xFFFFD) || (ch >= 0x100000 && ch <= 0x10FFFD);
}

}  // extern "C"
