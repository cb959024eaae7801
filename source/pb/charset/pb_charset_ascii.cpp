/* The US-ASCII map pair. */
#include "pb/charset/pb_charset_ascii_private.h"

extern "C" {

// Returns false above 0x7F and leaves the output unwritten.
PB_BOOL pb___CharsetAsciiMapByteToChar(uint32_t byte, PB_CHAR *charOut)
{
    PB_ASSERT(charOut);
    // Higher bits are ignored, so 0x141 reads as 0x41.
    byte &= 0xFF;
    if (byte > 0x7F) return false;
    *charOut = byte;
    return true;
}

PB_BOOL pb___CharsetAsciiMapCharToByte(PB_CHAR ch, uint8_t *byteOut)
{
    PB_ASSERT(byteOut);
    // No masking here: 0x141 is refused.
    if (ch > 0x7F) return false;
    *byteOut = (uint8_t)ch;
    return true;
}

}  // extern "C"
