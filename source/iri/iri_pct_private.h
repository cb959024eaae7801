/* Percent-encoding pieces shared inside the module. */
#pragma once

#include "pb/base/pb_string.h"

namespace iri {

/* Appends "%XY" for one byte. */
void appendPctByte(pbString **dest, unsigned char byte);
/* Appends the UTF-8 bytes of one code point, each percent-encoded. */
void appendPctChar(pbString **dest, PB_CHAR ch);

}  // namespace iri
