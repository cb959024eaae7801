/* Checks of anchor and link flags. */
#include "tr/tr_anchor_flags.h"

#include <bit>

namespace {

// Counts the set bits inside one group, so a group with none or two fails.
bool exactlyOneOf(PB___INT_UNSIGNED flags, PB___INT_UNSIGNED group) { return std::popcount(flags & group) == 1; }

}  // namespace

extern "C" {

// 9 (outgoing, forward) passes; 25 has two directions and fails; a negative value becomes huge as
// unsigned and fails the range test.
PB_BOOL trAnchorFlagsValid(PB_INT flags)
{
    PB___INT_UNSIGNED u = (PB___INT_UNSIGNED)flags;
    return u <= 31 && exactlyOneOf(u, TR_ANCHOR_FLAG_OUTGOING | TR_ANCHOR_FLAG_INCOMING) &&
           exactlyOneOf(u, TR_LINK_FLAG_FORWARD | TR_LINK_FLAG_BACKWARD | TR_LINK_FLAG_BIDIRECTIONAL);
}

PB_BOOL trLinkFlagsValid(PB_INT flags)
{
    PB___INT_UNSIGNED u = (PB___INT_UNSIGNED)flags;
    return u <= 7 && std::popcount(u) == 1;
}

}  // extern "C"
