/*
 * Holds the interface a stack is bound to as a shared value that is copied on write. Getters check
 * the pointer through read, while setters go through edit, which may put a private copy into the
 * caller's pointer before the change.
 */
#include "in/nw/in_nw_stack_state.h"

#include "in/in_private.h"

struct inNwStackState {
    pbObj obj;
    inNwInterface *nwi;
};

PB_TYPE_CREATE_DECLARE(inNwStackState, inNwStackState);

namespace {

void stateFree(pbObj *obj) { pb::replace(&((inNwStackState *)obj)->nwi, nullptr); }

inNwStackState *read(inNwStackState *state)
{
    PB_ASSERT(state);
    return state;
}

// Write through the result, not through an earlier *state. Whoever holds a reference to the old
// state keeps seeing the old interface.
inNwStackState *edit(inNwStackState **state)
{
    PB_ASSERT(state);
    PB_ASSERT(*state);
    return pb::makePrivate(state, inNwStackStateCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_NW_STACK_STATE, inNwStackState, inNwStackState, stateFree, nullptr, nullptr);

extern "C" {

inNwStackState *inNwStackStateCreate(void) { return inNwStackStateCreateObj(); }

// Shares the interface object and takes a reference to it; without an interface the copy has none
// either.
inNwStackState *inNwStackStateCreateFrom(inNwStackState *source)
{
    inNwStackState *state = inNwStackStateCreateObj();
    state->nwi = in::retained(read(source)->nwi);
    return state;
}

inNwInterface *inNwStackStateInterface(inNwStackState *state) { return in::retained(read(state)->nwi); }
PB_BOOL inNwStackStateHasInterface(inNwStackState *state) { return PB_BOOL_FROM(read(state)->nwi); }
// Null is refused; use inNwStackStateDelInterface to clear the interface.
void inNwStackStateSetInterface(inNwStackState **state, inNwInterface *nwi)
{
    PB_ASSERT(nwi);
    pb::replace(&edit(state)->nwi, inNwInterfaceRetain(nwi));
}
void inNwStackStateDelInterface(inNwStackState **state) { pb::replace(&edit(state)->nwi, nullptr); }

}  // extern "C"
