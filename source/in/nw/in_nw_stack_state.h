/* inNwStackState: the interface an NW stack works on, or none. Copy on write. */
#pragma once

#include "in/nw/in_nw_interface.h"

PB_EXTERN_C_BEGIN

typedef struct inNwStackState inNwStackState;

inNwStackState *inNwStackStateCreate(void);
inNwStackState *inNwStackStateCreateFrom(inNwStackState *state);
inNwInterface *inNwStackStateInterface(inNwStackState *state);
PB_BOOL inNwStackStateHasInterface(inNwStackState *state);
void inNwStackStateSetInterface(inNwStackState **state, inNwInterface *nwi);
void inNwStackStateDelInterface(inNwStackState **state);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_NW_STACK_STATE, inNwStackState, inNwStackState);
