/* Base flags: one table of names; normalisation and the text form come with it. */
#include "rfc/base/rfc_base_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "rfc/rfc_private.h"

// Lists each flag constant of the header once; a flag added there needs a row here to be known to
// the generated functions.
constexpr pb::NamedValue kBaseFlags[] = {
    PB_NAMED(RFC_BASE_FLAG_ENCODE_OMIT_PADDING),
    PB_NAMED(RFC_BASE_FLAG_ENCODE_ENSURE_TRAILING_NLF),
    PB_NAMED(RFC_BASE_FLAG_DECODE_IGNORE_NLF),
    PB_NAMED(RFC_BASE_FLAG_DECODE_IGNORE_WHITE_SPACE),
    PB_NAMED(RFC_BASE_FLAG_DECODE_IGNORE_NON_ALPHABET),
    PB_NAMED(RFC_BASE_FLAG_DECODE_IGNORE_PADDING),
    PB_NAMED(RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_PAD_BITS),
    PB_NAMED(RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_PADDING),
    PB_NAMED(RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_LENGTH),
};
// Supplies rfcBaseFlagsNormalize, rfcBaseFlagsFromString and rfcBaseFlagsToString, which the
// options table uses for its "flags" setting.
PB_FLAGSET_DEFINE(rfcBaseFlags, rfc___BaseFlags, kBaseFlags, nullptr);
