/* The Nodeprep profile for XMPP node identifiers: the Nameprep steps with all spaces and
   controls prohibited, unassigned code points refused, and eight address delimiters prohibited. */
#include "rfc/stringprep/rfc_stringprep_profile_nodeprep.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_profile_steps.h"
#include "rfc/stringprep/rfc_stringprep_walk.h"

namespace {

/* Quotation mark, ampersand, apostrophe, solidus, colon, less-than and greater-than signs,
   commercial at. */
bool nodeprepInExtraList(PB_CHAR cp)
{
    switch (cp) {
    case 0x22: case 0x26: case 0x27: case 0x2F: case 0x3A: case 0x3C: case 0x3E: case 0x40: return true;
    default: return false;
    }
}

}  // namespace

pbString *rfcStringprepProfileNodeprep(pbString *source)
{
    PB_ASSERT(source);
    auto text = pb::adopt(rfcStringprepMapToNothing(source));
    text.reset(rfcStringprepMapForCaseFoldingNFKC(text.get()));
    text.reset(rfcStringprepNormalizationNFKC(text.get()));
    if (!rfcStringprepProhibitSpace(text.get()) || !rfcStringprepProhibitControl(text.get()) ||
        !rfc::stringprep::passesC3ToC9(text.get()))
        return nullptr;
    if (!rfc::stringprep::noneIn(text.get(), nodeprepInExtraList)) return nullptr;
    if (!rfcStringprepBidiCheck(text.get())) return nullptr;
    if (!rfcStringprepUnassignedCheck(text.get())) return nullptr;
    return text.release();
}
