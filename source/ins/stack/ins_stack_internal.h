/* What other modules ask of a TLS stack beyond its public face: whether it can make TLS channels
   now, and a wake-up when its contexts are rebuilt. */
#pragma once

#include "ins/stack/ins_stack.h"
#include "pb/base/pb_signalable.h"

PB_EXTERN_C_BEGIN

/* Whether the last pass built a TLS context: without one a channel cannot be made. */
PB_BOOL ins___StackTlsReady(insStack *stack);
/* One-shot: fires at the next rebuild of the contexts, whatever its outcome; the registration
   goes with the stack. */
void ins___StackUpdateAddSignalable(insStack *stack, pbSignalable *signalable);

PB_EXTERN_C_END
