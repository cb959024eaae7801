/* The TLS/DTLS stack handle: forwards to its implementation; the last release halts it. */
#include "ins/stack/ins_stack.h"

#include "ins/stack/ins_stack_private.h"
#include "pb/runtime/pb_closure.h"

// Gives callers a counted handle on an ins___StackImp and forwards their calls to it once stackImp
// has asserted the handle. The closure pairs the implementation with ins___StackImpHalt, so the
// handle's free function is what halts it and callers need no stop call. Both create functions go
// through stackCreate and differ only in the background-identity argument.
struct insStack {
    pbObj obj;
    pb::Closure<ins___StackImp> imp;
};

namespace {

// The pointer is borrowed from the closure: use it only while the handle is held.
ins___StackImp *stackImp(insStack *stack)
{
    PB_ASSERT(stack);
    return stack->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_STACK, insStack, insStack, pb::closureFree<&insStack::imp>, nullptr, nullptr);

namespace {

insStack *stackCreate(struct insStackOptions *options, bool backgroundIdentity, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    insStack *stack = insStackCreateObj();
    // The closure takes over the reference the create call returns, so it is not released here;
    // the second argument is what the closure runs when the handle is freed.
    stack->imp.adopt(ins___StackImpCreate(options, backgroundIdentity, optionalAnchor), ins___StackImpHalt);
    return stack;
}

}  // namespace

extern "C" {

insStack *insStackCreate(struct insStackOptions *options, trAnchor *optionalAnchor)
{
    return stackCreate(options, false, optionalAnchor);
}

insStack *ins___StackCreateWithBackgroundIdentity(struct insStackOptions *options, trAnchor *optionalAnchor)
{
    return stackCreate(options, true, optionalAnchor);
}

void ins___StackRequestIdentity(insStack *stack) { ins___StackImpRequestIdentity(stackImp(stack)); }

void insStackTraceCompleteAnchor(insStack *stack, trAnchor *anchor)
{
    ins___StackImpTraceCompleteAnchor(stackImp(stack), anchor);
}

struct insStackOptions *insStackOptions(insStack *stack) { return ins___StackImpOptions(stackImp(stack)); }

void insStackSetOptions(insStack *stack, struct insStackOptions *options)
{
    // Null options stop here, before the handle is looked at or the implementation is called.
    PB_ASSERT(options);
    ins___StackImpSetOptions(stackImp(stack), options);
}

ins___TlsOpensslCtx *ins___StackTlsOpensslCtx(insStack *stack) { return ins___StackImpTlsOpensslCtx(stackImp(stack)); }

ins___DtlsOpensslCtx *ins___StackDtlsOpensslCtx(insStack *stack)
{
    return ins___StackImpDtlsOpensslCtx(stackImp(stack));
}

PB_BOOL ins___StackTlsReady(insStack *stack) { return ins___StackImpTlsReady(stackImp(stack)); }

void ins___StackUpdateAddSignalable(insStack *stack, pbSignalable *signalable)
{
    ins___StackImpUpdateAddSignalable(stackImp(stack), signalable);
}

}  // extern "C"
