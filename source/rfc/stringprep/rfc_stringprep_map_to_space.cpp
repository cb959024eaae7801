/* The non-ASCII spaces (table C.1.2) become U+0020, as SASLprep maps them before the other
   steps. */
#include "rfc/stringprep/rfc_stringprep_map_to_space.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

pbString *rfcStringprepMapSpaceNonAsciiToSpace(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::mapEach(source, [](PB_CHAR cp, PB_CHAR out[4]) {
        out[0] = rfc::stringprep::inC12(cp) ? 0x20 : cp;
        return 1;
    });
}
