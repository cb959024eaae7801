/* Control states: one table of names and the rule that keeps one position per word. */
#include "main/control/main_control_state.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "main/main_private.h"

namespace {

// Reduces a state word to a single position by testing WAIT, then ACTIVE, then OTHER; the first
// hit drops the bits of the rest, so 7 becomes 1 and 26 becomes 2. A modifier without its base bit
// is lost: 4 or 16 alone gives 0. The flagset definition below takes this rule together with the
// name table.
PB_INT controlStateRules(PB_INT state)
{
    if (state & MAIN_CONTROL_STATE_WRITE_WAIT) return MAIN_CONTROL_STATE_WRITE_WAIT;
    if (state & MAIN_CONTROL_STATE_WRITE_ACTIVE)
        return state & (MAIN_CONTROL_STATE_WRITE_ACTIVE | MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY);
    if (state & MAIN_CONTROL_STATE_WRITE_OTHER)
        return state & (MAIN_CONTROL_STATE_WRITE_OTHER | MAIN_CONTROL_STATE_WRITE_OTHER_PRIORITY);
    return 0;
}

}  // namespace

constexpr pb::NamedValue kMainControlStates[] = {
    PB_NAMED(MAIN_CONTROL_STATE_WRITE_WAIT),
    PB_NAMED(MAIN_CONTROL_STATE_WRITE_ACTIVE),
    PB_NAMED(MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY),
    PB_NAMED(MAIN_CONTROL_STATE_WRITE_OTHER),
    PB_NAMED(MAIN_CONTROL_STATE_WRITE_OTHER_PRIORITY),
};
PB_FLAGSET_DEFINE(mainControlState, main___ControlState, kMainControlStates, controlStateRules);
