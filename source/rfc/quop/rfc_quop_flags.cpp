/* Quoted-printable flags: normalisation and the text form through the flag set the module
   start-up builds. */
#include "rfc/quop/rfc_quop_flags.h"

#include "pb/base/pb_flagset.h"
#include "rfc/rfc_private.h"

namespace {
pbFlagset *quopFlagset = nullptr;
}

void rfc___QuopFlagsStartup(void)
{
    quopFlagset = pbFlagsetCreate();
    PB___FLAGSET_SET_FLAG(quopFlagset, RFC_QUOP_FLAG_ENCODE_ENSURE_TRAILING_NLF);
    PB___FLAGSET_SET_FLAG(quopFlagset, RFC_QUOP_FLAG_DECODE_ACCEPT_SMALL_HEX_DIGITS);
    PB___FLAGSET_SET_FLAG(quopFlagset, RFC_QUOP_FLAG_DECODE_ACCEPT_INVALID_ENCODING);
    PB___FLAGSET_SET_FLAG(quopFlagset, RFC_QUOP_FLAG_DECODE_IGNORE_CONTROL);
    PB___FLAGSET_SET_FLAG(quopFlagset, RFC_QUOP_FLAG_DECODE_IGNORE_NON_ASCII);
    PB___FLAGSET_SET_FLAG(quopFlagset, RFC_QUOP_FLAG_DECODE_ENSURE_TRAILING_NLF);
}

void rfc___QuopFlagsShutdown(void)
{
    pbFlagsetRelease(quopFlagset);
    quopFlagset = rfc___Invalid<pbFlagset>();
}

extern "C" {

rfcQuopFlags rfcQuopFlagsNormalize(rfcQuopFlags flags) { return flags & 0x3F; }

rfcQuopFlags rfcQuopFlagsFromString(pbString *text)
{
    PB_ASSERT(text);
    return rfcQuopFlagsNormalize(pbFlagsetParse(quopFlagset, text));
}

pbString *rfcQuopFlagsToString(rfcQuopFlags flags)
{
    return pbFlagsetGenerate(quopFlagset, rfcQuopFlagsNormalize(flags));
}

}  // extern "C"
