/* SASLprep for user names and passwords: non-ASCII spaces become spaces first, then map to
   nothing, normalise, and the prohibitions with unassigned code points refused. */
#include "rfc/stringprep/rfc_stringprep_profile_saslprep.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_profile_steps.h"

pbString *rfcStringprepProfileSaslprep(pbString *source)
{
    PB_ASSERT(source);
    auto text = pb::adopt(rfcStringprepMapSpaceNonAsciiToSpace(source));
    text.reset(rfcStringprepMapToNothing(text.get()));
    text.reset(rfcStringprepNormalizationNFKC(text.get()));
    if (!rfcStringprepProhibitSpaceNonAscii(text.get()) || !rfcStringprepProhibitControlAscii(text.get()) ||
        !rfcStringprepProhibitControlNonAscii(text.get()) || !rfc::stringprep::passesC3ToC9(text.get()))
        return nullptr;
    if (!rfcStringprepBidiCheck(text.get())) return nullptr;
    if (!rfcStringprepUnassignedCheck(text.get())) return nullptr;
    return text.release();
}
