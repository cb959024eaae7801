/* Control flags: one table of names and the rule that makes a word consistent. */
#include "main/control/main_control_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "main/main_private.h"

namespace {

PB_INT controlFlagsRules(PB_INT flags)
{
    if (!(flags & MAIN_CONTROL_FLAG_WRITE)) return 0;
    if (flags & MAIN_CONTROL_FLAG_WRITE_OVERRIDE) flags &= ~MAIN_CONTROL_FLAG_WRITE_PREFERRED;
    return flags;
}

}  // namespace

constexpr pb::NamedValue kMainControlFlags[] = {
    PB_NAMED(MAIN_CONTROL_FLAG_WRITE),
    PB_NAMED(MAIN_CONTROL_FLAG_WRITE_PREFERRED),
    PB_NAMED(MAIN_CONTROL_FLAG_WRITE_OVERRIDE),
    PB_NAMED(MAIN_CONTROL_FLAG_WRITE_TAKE_CONTROL),
};
PB_FLAGSET_DEFINE(mainControlFlags, main___ControlFlags, kMainControlFlags, controlFlagsRules);
