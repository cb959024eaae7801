/* Quoted-printable flags: one table of names; normalisation and the text form come with it. */
#include "rfc/quop/rfc_quop_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "rfc/rfc_private.h"

constexpr pb::NamedValue kQuopFlags[] = {
    PB_NAMED(RFC_QUOP_FLAG_ENCODE_ENSURE_TRAILING_NLF),
    PB_NAMED(RFC_QUOP_FLAG_DECODE_ACCEPT_SMALL_HEX_DIGITS),
    PB_NAMED(RFC_QUOP_FLAG_DECODE_ACCEPT_INVALID_ENCODING),
    PB_NAMED(RFC_QUOP_FLAG_DECODE_IGNORE_CONTROL),
    PB_NAMED(RFC_QUOP_FLAG_DECODE_IGNORE_NON_ASCII),
    PB_NAMED(RFC_QUOP_FLAG_DECODE_ENSURE_TRAILING_NLF),
};
PB_FLAGSET_DEFINE(rfcQuopFlags, rfc___QuopFlags, kQuopFlags, nullptr);
