/* Case folding for use with NFKC (table B.2): each code point through the generated
   mapping. */
#include "rfc/stringprep/rfc_stringprep_map_for_case_folding_nfkc.h"

#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

pbString *rfcStringprepMapForCaseFoldingNFKC(pbString *source)
{
    PB_ASSERT(source);
    return rfc::stringprep::mapEach(source, rfc::stringprep::mapB2);
}
