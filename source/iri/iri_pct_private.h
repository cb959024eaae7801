/* Percent-encoding pieces shared inside the module. */
#pragma once

#include "iri/iri_pct.h"
#include "pb/base/pb_string.h"

namespace iri {

/* Appends "%XY" for one byte. */
void appendPctByte(pbString **dest, unsigned char byte);
/* Appends the UTF-8 bytes of one code point, each percent-encoded. */
void appendPctChar(pbString **dest, PB_CHAR ch);

}  // namespace iri

PB_EXTERN_C_BEGIN

/* Keeps the bytes below 0x80 that classifier accepts. */
pbString *iri___PctEncodeWithClassifier(pbString *string, iri___PctClassifier classifier);

PB_EXTERN_C_END
