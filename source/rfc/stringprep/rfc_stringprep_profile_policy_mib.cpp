/* The policy MIB profile: map to nothing and normalise, no case folding; controls and tables
   C.3 to C.9 prohibited, unassigned code points refused. */
#include "rfc/stringprep/rfc_stringprep_profile_policy_mib.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_profile_steps.h"

pbString *rfcStringprepProfilePolicyMib(pbString *source)
{
    PB_ASSERT(source);
    auto text = pb::adopt(rfcStringprepMapToNothing(source));
    text.reset(rfcStringprepNormalizationNFKC(text.get()));
    if (!rfcStringprepProhibitControl(text.get()) || !rfc::stringprep::passesC3ToC9(text.get())) return nullptr;
    if (!rfcStringprepUnassignedCheck(text.get())) return nullptr;
    return text.release();
}
