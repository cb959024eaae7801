/* The US-ASCII map pair: bytes and code points 0x00 to 0x7F map to each other, nothing else. */
#pragma once

#include "pb/charset/pb_charset_code_pages_private.h"

PB_EXTERN_C_BEGIN

PB_BOOL pb___CharsetAsciiMapByteToChar(uint32_t byte, PB_CHAR *charOut);
PB_BOOL pb___CharsetAsciiMapCharToByte(PB_CHAR ch, uint8_t *byteOut);

PB_EXTERN_C_END
