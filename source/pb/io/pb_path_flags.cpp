/* Path flags: normalisation and the text form through the flag set built at start-up. */
#include "pb/io/pb_path_flags.h"

#include "pb/base/pb_flagset.h"

namespace {
pbFlagset *flagset = nullptr;
}

extern "C" {

void pb___PathFlagsStartup(void)
{
    flagset = pbFlagsetCreate();
    PB___FLAGSET_SET_FLAG(flagset, PB_PATH_FLAG_DIRECTORY);
    PB___FLAGSET_SET_FLAG(flagset, PB_PATH_FLAG_CWD);
    PB___FLAGSET_SET_FLAG(flagset, PB_PATH_FLAG_FSROOT);
    PB___FLAGSET_SET_FLAG(flagset, PB_PATH_FLAG_WINDOWS_VOLUME);
    PB___FLAGSET_SET_FLAG(flagset, PB_PATH_FLAG_WINDOWS_UNC);
}

void pb___PathFlagsShutdown(void)
{
    pbFlagsetRelease(flagset);
    flagset = nullptr;
}

PB_INT pbPathFlagsNormalize(PB_INT flags)
{
    flags &= PB___PATH_FLAGS_ALL;
    if (flags & PB_PATH_FLAG_WINDOWS_UNC) return flags & (PB_PATH_FLAG_WINDOWS_UNC | PB_PATH_FLAG_DIRECTORY);
    if (flags & PB_PATH_FLAG_FSROOT) flags &= ~PB_PATH_FLAG_CWD;
    return flags;
}

PB_INT pbPathFlagsFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbPathFlagsNormalize(pbFlagsetParse(flagset, pbs));
}

pbString *pbPathFlagsToString(PB_INT flags)
{
    return pbFlagsetGenerate(flagset, pbPathFlagsNormalize(flags));
}

}  // extern "C"
