/* inNwStack: keeps one interface up and/or holding one address while a condition holds, and takes
   back what it changed when the condition stops holding, its options or interface change, or the
   last reference goes. Configurable as the sort IN_NW_STACK. */
#pragma once

#include "in/nw/in_nw_options.h"
#include "in/nw/in_nw_stack_state.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct inNwStack inNwStack;

/* Runs its first pass before it returns. */
inNwStack *inNwStackCreate(inNwOptions *opt, trAnchor *optionalAnchor);
inNwOptions *inNwStackOptions(inNwStack *stack);
void inNwStackSetOptions(inNwStack *stack, inNwOptions *opt);
/* Named apart from the type inNwStackState, which the plain name would hide. */
inNwStackState *inNwStackGetState(inNwStack *stack);
void inNwStackUpdateAddSignalable(inNwStack *stack, pbSignalable *signalable);
void inNwStackUpdateDelSignalable(inNwStack *stack, pbSignalable *signalable);
void inNwStackTraceCompleteAnchor(inNwStack *stack, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_NW_STACK, inNwStack, inNwStack);
