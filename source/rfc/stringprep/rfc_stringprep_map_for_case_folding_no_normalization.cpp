/* Case folding with no normalisation (table B.3): each code point through the generated
   mapping. */
#include "rfc/stringprep/rfc_stringprep_map_for_case_folding_no_normalization.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

pbString *rfcStringprepMapForCaseFoldingNoNormalization(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::mapEach(source, rfc::stringprep::mapB3);
}
