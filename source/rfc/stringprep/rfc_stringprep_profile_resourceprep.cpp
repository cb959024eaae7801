/* The Resourceprep profile for XMPP resource identifiers: no case folding, so a resource keeps
   its case; non-ASCII spaces, controls and tables C.3 to C.9 prohibited. */
#include "rfc/stringprep/rfc_stringprep_profile_resourceprep.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_profile_steps.h"

pbString *rfcStringprepProfileResourceprep(pbString *source)
{
    PB_ASSERT(source);
    auto text = pb::adopt(rfcStringprepMapToNothing(source));
    text.reset(rfcStringprepNormalizationNFKC(text.get()));
    if (!rfcStringprepProhibitSpaceNonAscii(text.get()) || !rfcStringprepProhibitControl(text.get()) ||
        !rfc::stringprep::passesC3ToC9(text.get()))
        return nullptr;
    if (!rfcStringprepBidiCheck(text.get())) return nullptr;
    if (!rfcStringprepUnassignedCheck(text.get())) return nullptr;
    return text.release();
}
