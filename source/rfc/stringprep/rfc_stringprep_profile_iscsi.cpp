/* The iSCSI names profile: the Nameprep steps with all spaces and controls prohibited, and the
   profile's own punctuation list. */
#include "rfc/stringprep/rfc_stringprep_profile_iscsi.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_profile_steps.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

namespace {

/* The ASCII punctuation and controls the profile adds to the tables, and the ideographic full stop. */
bool inExtraList(PB_CHAR cp)
{
    return cp <= 0x2C || cp == 0x2F || (cp >= 0x3B && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
           (cp >= 0x7B && cp <= 0x7F) || cp == 0x3002;
}

}  // namespace

pbString *rfcStringprepProfileIscsi(pbString *source, PB_BOOL allowUnassigned)
{
    PB_ASSERT(source);
    auto text = pb::adopt(rfcStringprepMapToNothing(source));
    text.reset(rfcStringprepMapForCaseFoldingNFKC(text.get()));
    text.reset(rfcStringprepNormalizationNFKC(text.get()));
    if (!rfcStringprepProhibitSpace(text.get()) || !rfcStringprepProhibitControl(text.get()) ||
        !rfc::stringprep::passesC3ToC9(text.get()))
        return nullptr;
    if (!rfc::stringprep::noneIn(text.get(), inExtraList)) return nullptr;
    if (!rfcStringprepBidiCheck(text.get())) return nullptr;
    if (!allowUnassigned && !rfcStringprepUnassignedCheck(text.get())) return nullptr;
    return text.release();
}
