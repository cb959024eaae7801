/* Path flags: their names and the rules between them. */
#include "pb/io/pb_path_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/pb_private.h"

namespace {

// Names the path flags and supplies the rule that normalising applies to contradictory
// combinations.
constexpr pb::NamedValue kPathFlags[] = {
    PB_NAMED(PB_PATH_FLAG_DIRECTORY),      PB_NAMED(PB_PATH_FLAG_CWD),         PB_NAMED(PB_PATH_FLAG_FSROOT),
    PB_NAMED(PB_PATH_FLAG_WINDOWS_VOLUME), PB_NAMED(PB_PATH_FLAG_WINDOWS_UNC),
};
static_assert(pb::named::flagsOf(kPathFlags) == PB___PATH_FLAGS_ALL);

// UNC is tested first because it overrides the rest: 31 becomes 17 (UNC and DIRECTORY). Without
// it, 6 (CWD and FSROOT) becomes 4, while 10 (volume and CWD) stays.
PB_INT pathFlagsRules(PB_INT flags)
{
    if (flags & PB_PATH_FLAG_WINDOWS_UNC) return flags & (PB_PATH_FLAG_WINDOWS_UNC | PB_PATH_FLAG_DIRECTORY);
    if (flags & PB_PATH_FLAG_FSROOT) flags &= ~PB_PATH_FLAG_CWD;
    return flags;
}

}  // namespace

PB_FLAGSET_DEFINE(pbPathFlags, pb___PathFlags, kPathFlags, pathFlagsRules);
