/* The Nameprep profile for domain name labels: map, fold, normalise, then the prohibitions,
   the bidirectional check and the unassigned check. */
#include "rfc/stringprep/rfc_stringprep_profile_nameprep.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_profile_steps.h"

pbString *rfcStringprepProfileNameprep(pbString *source, PB_BOOL allowUnassigned)
{
    PB_ASSERT(source);
    auto text = pb::adopt(rfcStringprepMapToNothing(source));
    text.reset(rfcStringprepMapForCaseFoldingNFKC(text.get()));
    text.reset(rfcStringprepNormalizationNFKC(text.get()));
    if (!rfcStringprepProhibitSpaceNonAscii(text.get()) || !rfcStringprepProhibitControlNonAscii(text.get()) ||
        !rfc::stringprep::passesC3ToC9(text.get()))
        return nullptr;
    if (!rfcStringprepBidiCheck(text.get())) return nullptr;
    if (!allowUnassigned && !rfcStringprepUnassignedCheck(text.get())) return nullptr;
    return text.release();
}
