/* Character-set conversion flags: normalisation and the text form through the flag set. */
#include "pb/charset/pb_charset_flags.h"

#include "pb/base/pb_flagset.h"

namespace {
pbFlagset *charsetFlagset = nullptr;
constexpr pbCharsetFlags kAll = 15;
}  // namespace

extern "C" {

void pb___CharsetFlagsStartup(void)
{
    charsetFlagset = pbFlagsetCreate();
    PB___FLAGSET_SET_FLAG(charsetFlagset, PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER);
    PB___FLAGSET_SET_FLAG(charsetFlagset, PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS);
    PB___FLAGSET_SET_FLAG(charsetFlagset, PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK);
    PB___FLAGSET_SET_FLAG(charsetFlagset, PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK);
}

void pb___CharsetFlagsShutdown(void)
{
    pbFlagsetRelease(charsetFlagset);
    charsetFlagset = nullptr;
}

pbCharsetFlags pbCharsetFlagsNormalize(pbCharsetFlags flags)
{
    flags &= kAll;
    if (flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS) flags &= ~PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER;
    return flags;
}

pbCharsetFlags pbCharsetFlagsFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbCharsetFlagsNormalize(pbFlagsetParse(charsetFlagset, pbs));
}

pbString *pbCharsetFlagsToString(pbCharsetFlags flags)
{
    return pbFlagsetGenerate(charsetFlagset, pbCharsetFlagsNormalize(flags));
}

}  // extern "C"
