/* The mapping to nothing (table B.1): the listed code points are dropped, the others kept. */
#include "rfc/stringprep/rfc_stringprep_map_to_nothing.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

pbString *rfcStringprepMapToNothing(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::mapEach(source, [](PB_CHAR cp, PB_CHAR out[4]) {
        if (rfc::stringprep::inB1(cp)) return 0;
        out[0] = cp;
        return 1;
    });
}
