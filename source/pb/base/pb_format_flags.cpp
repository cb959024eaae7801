/* Format flags: normalisation and the text form (names joined by "|") through the flag set that
   the start-up hook builds. */
#include "pb/base/pb_format_flags.h"

#include "pb/base/pb_flagset.h"

namespace {
pbFlagset *pb___FormatFlagsFlagset = nullptr;
}

extern "C" {

void pb___FormatFlagsStartup(void)
{
    pb___FormatFlagsFlagset = pbFlagsetCreate();
    PB___FLAGSET_SET_FLAG(pb___FormatFlagsFlagset, PB_FORMAT_FLAG_LEFTALIGN);
    PB___FLAGSET_SET_FLAG(pb___FormatFlagsFlagset, PB_FORMAT_FLAG_ZEROPAD);
    PB___FLAGSET_SET_FLAG(pb___FormatFlagsFlagset, PB_FORMAT_FLAG_NOSIGN);
    PB___FLAGSET_SET_FLAG(pb___FormatFlagsFlagset, PB_FORMAT_FLAG_PLUSPOS);
    PB___FLAGSET_SET_FLAG(pb___FormatFlagsFlagset, PB_FORMAT_FLAG_BLANKPOS);
    PB___FLAGSET_SET_FLAG(pb___FormatFlagsFlagset, PB_FORMAT_FLAG_UPPERCASE);
    PB___FLAGSET_SET_FLAG(pb___FormatFlagsFlagset, PB_FORMAT_FLAG_BASEMNEMONIC);
    PB___FLAGSET_SET_FLAG(pb___FormatFlagsFlagset, PB_FORMAT_FLAG_BASENUMERIC);
    PB___FLAGSET_SET_FLAG(pb___FormatFlagsFlagset, PB_FORMAT_FLAG_BASEDECIMAL);
}

void pb___FormatFlagsShutdown(void)
{
    pbFlagsetRelease(pb___FormatFlagsFlagset);
    pb___FormatFlagsFlagset = nullptr;
}

pbFormatFlags pbFormatFlagsNormalize(pbFormatFlags flags)
{
    flags &= PB_FORMAT_FLAGS_ALL;
    if (flags & PB_FORMAT_FLAG_LEFTALIGN) flags &= ~PB_FORMAT_FLAG_ZEROPAD;
    if (flags & PB_FORMAT_FLAG_NOSIGN) flags &= ~(PB_FORMAT_FLAG_PLUSPOS | PB_FORMAT_FLAG_BLANKPOS);
    if (flags & PB_FORMAT_FLAG_PLUSPOS) flags &= ~PB_FORMAT_FLAG_BLANKPOS;
    if (flags & PB_FORMAT_FLAG_BASEMNEMONIC) flags &= ~PB_FORMAT_FLAG_BASENUMERIC;
    return flags;
}

pbFormatFlags pbFormatFlagsFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbFormatFlagsNormalize(pbFlagsetParse(pb___FormatFlagsFlagset, pbs));
}

pbString *pbFormatFlagsToString(pbFormatFlags flags)
{
    return pbFlagsetGenerate(pb___FormatFlagsFlagset, pbFormatFlagsNormalize(flags));
}

}  // extern "C"
