/* Lookups shared by the generated code-page maps: decoding indexes a table of 256 characters,
   encoding searches the characters sorted with their bytes. */
#pragma once

#include <algorithm>
#include <iterator>

#include "pb/sys/pb_types.h"

namespace pb::charset {

/* No table holds U+FFFF, so it marks an undefined byte. */
constexpr uint16_t kNone = 0xFFFF;

struct CharByte {
    uint16_t ch;
    uint8_t byte;
};

inline bool mapByteToChar(const uint16_t (&table)[256], uint32_t byte, PB_CHAR *charOut)
{
    const uint16_t ch = table[byte & 0xFF];
    if (ch == kNone) return false;
    *charOut = ch;
    return true;
}

template <size_t N>
inline bool mapCharToByte(const CharByte (&pairs)[N], PB_CHAR ch, uint8_t *byteOut)
{
    if (ch > 0xFFFF) return false;
    const CharByte *end = pairs + N;
    const CharByte *it = std::lower_bound(pairs, end, ch, [](const CharByte &p, PB_CHAR c) { return p.ch < c; });
    if (it == end || it->ch != ch) return false;
    *byteOut = it->byte;
    return true;
}

}  // namespace pb::charset
