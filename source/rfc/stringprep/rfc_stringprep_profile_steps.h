/* What the profiles share: the steps of the other files, and the prohibition checks from table C.3
   to C.9 in table order, which every profile that maps runs alike. */
#pragma once

#include "rfc/stringprep/rfc_stringprep_bidi.h"
#include "rfc/stringprep/rfc_stringprep_map_for_case_folding_nfkc.h"
#include "rfc/stringprep/rfc_stringprep_map_to_nothing.h"
#include "rfc/stringprep/rfc_stringprep_map_to_space.h"
#include "rfc/stringprep/rfc_stringprep_normalization.h"
#include "rfc/stringprep/rfc_stringprep_prohibit_control.h"
#include "rfc/stringprep/rfc_stringprep_prohibit_display_or_deprecated.h"
#include "rfc/stringprep/rfc_stringprep_prohibit_inappropriate.h"
#include "rfc/stringprep/rfc_stringprep_prohibit_non_character.h"
#include "rfc/stringprep/rfc_stringprep_prohibit_private_use.h"
#include "rfc/stringprep/rfc_stringprep_prohibit_space.h"
#include "rfc/stringprep/rfc_stringprep_prohibit_surrogate.h"
#include "rfc/stringprep/rfc_stringprep_prohibit_tagging.h"
#include "rfc/stringprep/rfc_stringprep_unassigned.h"

namespace rfc::stringprep {

/* Tables C.3 to C.9, the first failing check ending the walk. */
inline bool passesC3ToC9(pbString *text)
{
    return rfcStringprepProhibitPrivateUse(text) && rfcStringprepProhibitNonCharacter(text) &&
           rfcStringprepProhibitSurrogate(text) && rfcStringprepProhibitInappropriateForPlainText(text) &&
           rfcStringprepProhibitInappropriateForCanonical(text) && rfcStringprepProhibitDisplayOrDeprecated(text) &&
           rfcStringprepProhibitTagging(text);
}

}  // namespace rfc::stringprep
