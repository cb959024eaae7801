/* Names of the option flags. */
#include "pb/base/pb_opt_flags.h"

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Turns flag bits into text by walking a fixed table, so names come out in table order: 9 gives
// "ARGUMENT|NO_ABBREV", and a bit that has no entry adds nothing to the text.
struct FlagName {
    PB_INT flag;
    const char *name;
};

constexpr FlagName kFlagNames[] = {
    {PB_OPT_FLAG_ARGUMENT, "ARGUMENT"},
    {PB_OPT_FLAG_IGNORE, "IGNORE"},
    {PB_OPT_FLAG_ONCE, "ONCE"},
    {PB_OPT_FLAG_NO_ABBREV, "NO_ABBREV"},
};

}  // namespace

extern "C" {

pbString *pbOptFlagsToString(PB_INT flags)
{
    auto text = pb::adopt(pbStringCreate());
    for (const FlagName &f : kFlagNames)
        if (flags & f.flag) pbStringDelimitedAppendCstr(text.ptr(), f.name, -1, "|", 1);
    return text.release();
}

}  // extern "C"
