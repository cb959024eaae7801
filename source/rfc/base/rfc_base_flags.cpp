/* Base flags: normalisation and the text form through the flag set the module start-up builds. */
#include "rfc/base/rfc_base_flags.h"

#include "pb/base/pb_flagset.h"
#include "rfc/rfc_private.h"

namespace {
pbFlagset *baseFlagset = nullptr;
}

void rfc___BaseFlagsStartup(void)
{
    baseFlagset = pbFlagsetCreate();
    PB___FLAGSET_SET_FLAG(baseFlagset, RFC_BASE_FLAG_ENCODE_OMIT_PADDING);
    PB___FLAGSET_SET_FLAG(baseFlagset, RFC_BASE_FLAG_ENCODE_ENSURE_TRAILING_NLF);
    PB___FLAGSET_SET_FLAG(baseFlagset, RFC_BASE_FLAG_DECODE_IGNORE_NLF);
    PB___FLAGSET_SET_FLAG(baseFlagset, RFC_BASE_FLAG_DECODE_IGNORE_WHITE_SPACE);
    PB___FLAGSET_SET_FLAG(baseFlagset, RFC_BASE_FLAG_DECODE_IGNORE_NON_ALPHABET);
    PB___FLAGSET_SET_FLAG(baseFlagset, RFC_BASE_FLAG_DECODE_IGNORE_PADDING);
    PB___FLAGSET_SET_FLAG(baseFlagset, RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_PAD_BITS);
    PB___FLAGSET_SET_FLAG(baseFlagset, RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_PADDING);
    PB___FLAGSET_SET_FLAG(baseFlagset, RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_LENGTH);
}

void rfc___BaseFlagsShutdown(void)
{
    pbFlagsetRelease(baseFlagset);
    baseFlagset = rfc___Invalid<pbFlagset>();
}

extern "C" {

rfcBaseFlags rfcBaseFlagsNormalize(rfcBaseFlags flags) { return flags & 0x1FF; }

rfcBaseFlags rfcBaseFlagsFromString(pbString *text)
{
    PB_ASSERT(text);
    return rfcBaseFlagsNormalize(pbFlagsetParse(baseFlagset, text));
}

pbString *rfcBaseFlagsToString(rfcBaseFlags flags)
{
    return pbFlagsetGenerate(baseFlagset, rfcBaseFlagsNormalize(flags));
}

}  // extern "C"
