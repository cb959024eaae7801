/* Format flags: their names and the rules that resolve conflicting flags. */
#include "pb/base/pb_format_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/pb_private.h"

namespace {

// Ties each format flag to its name and supplies the conflict rules; both go into the flag-set
// macro at the end, which defines the functions for pbFormatFlags.
constexpr pb::NamedValue kFormatFlags[] = {
    PB_NAMED(PB_FORMAT_FLAG_LEFTALIGN),    PB_NAMED(PB_FORMAT_FLAG_ZEROPAD),     PB_NAMED(PB_FORMAT_FLAG_NOSIGN),
    PB_NAMED(PB_FORMAT_FLAG_PLUSPOS),      PB_NAMED(PB_FORMAT_FLAG_BLANKPOS),    PB_NAMED(PB_FORMAT_FLAG_UPPERCASE),
    PB_NAMED(PB_FORMAT_FLAG_BASEMNEMONIC), PB_NAMED(PB_FORMAT_FLAG_BASENUMERIC), PB_NAMED(PB_FORMAT_FLAG_BASEDECIMAL),
};
// A flag added to only one of the table and PB_FORMAT_FLAGS_ALL stops the build.
static_assert(pb::named::flagsOf(kFormatFlags) == PB_FORMAT_FLAGS_ALL);

// Each test clears the losing flags: 15 (1+2+4+8) loses 2 to left alignment and 8 to no sign,
// leaving 5.
PB_INT formatFlagsRules(PB_INT flags)
{
    if (flags & PB_FORMAT_FLAG_LEFTALIGN) flags &= ~PB_FORMAT_FLAG_ZEROPAD;
    if (flags & PB_FORMAT_FLAG_NOSIGN) flags &= ~(PB_FORMAT_FLAG_PLUSPOS | PB_FORMAT_FLAG_BLANKPOS);
    if (flags & PB_FORMAT_FLAG_PLUSPOS) flags &= ~PB_FORMAT_FLAG_BLANKPOS;
    if (flags & PB_FORMAT_FLAG_BASEMNEMONIC) flags &= ~PB_FORMAT_FLAG_BASENUMERIC;
    return flags;
}

}  // namespace

PB_FLAGSET_DEFINE(pbFormatFlags, pb___FormatFlags, kFormatFlags, formatFlagsRules);
