/* The trace profile: a text passes unchanged or not at all, so the only steps are the
   prohibitions and the bidirectional check. */
#include "rfc/stringprep/rfc_stringprep_profile_trace.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_profile_steps.h"

pbString *rfcStringprepProfileTrace(pbString *source)
{
    PB_ASSERT(source);
    if (!rfcStringprepProhibitControl(source) || !rfcStringprepProhibitPrivateUse(source) ||
        !rfcStringprepProhibitNonCharacter(source) || !rfcStringprepProhibitSurrogate(source) ||
        !rfcStringprepProhibitInappropriateForPlainText(source) || !rfcStringprepProhibitDisplayOrDeprecated(source) ||
        !rfcStringprepProhibitTagging(source))
        return nullptr;
    if (!rfcStringprepBidiCheck(source)) return nullptr;
    return pb::retain(source).release();
}
