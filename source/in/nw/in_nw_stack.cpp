/* The NW stack handle: forwards to its implementation; the last release halts it, and its last
   pass takes back what it applied. */
#include "in/nw/in_nw_stack.h"

#include "in/in_private.h"
#include "in/nw/in_nw_stack_private.h"

// Holds one reference to the implementation, a separate object with its own process and monitor;
// nothing else is kept here.
struct inNwStack {
    pbObj obj;
    in___NwStackImp *imp;
};

namespace {

// Halting must come before the reference is dropped, because freeing the implementation does not
// revert anything. Halt only marks and schedules: the changes are taken back by the pass it
// schedules, not in this function.
void stackFree(pbObj *obj)
{
    auto *stack = (inNwStack *)obj;
    if (stack->imp) in___NwStackImpHalt(stack->imp);
    pb::replace(&stack->imp, nullptr);
}

in___NwStackImp *imp(inNwStack *stack)
{
    PB_ASSERT(stack);
    return stack->imp;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_NW_STACK, inNwStack, inNwStack, stackFree, nullptr, nullptr);

extern "C" {

inNwStack *inNwStackCreate(inNwOptions *opt, trAnchor *optionalAnchor)
{
    PB_ASSERT(opt);
    inNwStack *stack = inNwStackCreateObj();
    stack->imp = in___NwStackImpCreate(opt, optionalAnchor);
    return stack;
}

// Gives the options last set, which a pass may not have taken up yet.
inNwOptions *inNwStackOptions(inNwStack *stack) { return in___NwStackImpOptions(imp(stack)); }

void inNwStackSetOptions(inNwStack *stack, inNwOptions *opt)
{
    PB_ASSERT(opt);
    in___NwStackImpSetOptions(imp(stack), opt);
}

// The caller owns the returned state, which names the interface bound by the latest pass, if there
// is one.
inNwStackState *inNwStackGetState(inNwStack *stack) { return in___NwStackImpState(imp(stack)); }

void inNwStackUpdateAddSignalable(inNwStack *stack, pbSignalable *signalable)
{
    in___NwStackImpUpdateAddSignalable(imp(stack), signalable);
}

void inNwStackUpdateDelSignalable(inNwStack *stack, pbSignalable *signalable)
{
    in___NwStackImpUpdateDelSignalable(imp(stack), signalable);
}

void inNwStackTraceCompleteAnchor(inNwStack *stack, trAnchor *anchor)
{
    in___NwStackImpTraceCompleteAnchor(imp(stack), anchor);
}

}  // extern "C"
