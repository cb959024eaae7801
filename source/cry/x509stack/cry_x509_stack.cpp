/* The X.509 stack handle: forwards to its implementation; the last release halts it. */
#include "cry/x509stack/cry_x509_stack.h"

#include "cry/x509stack/cry_x509_stack_private.h"
#include "pb/runtime/pb_closure.h"

// Ties the implementation's life to that of a handle. Creation builds the implementation and hands
// it to a closure together with the halt function, and the type's free function frees that
// closure. Every other call gets the implementation through stackImp, which asserts that the stack
// is not null, and passes its arguments on. No lock is taken at this level, since the
// implementation guards its own state.
struct cryX509Stack {
    pbObj obj;
    pb::Closure<cry___X509StackImp> imp;
};

namespace {

cry___X509StackImp *stackImp(cryX509Stack *stack)
{
    PB_ASSERT(stack);
    return stack->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_STACK, cryX509Stack, cryX509Stack, pb::closureFree<&cryX509Stack::imp>, nullptr, nullptr);

extern "C" {

cryX509Stack *cryX509StackCreate(struct cryX509StackOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    cryX509Stack *stack = cryX509StackCreateObj();
    // The closure takes over the reference returned by the create call, so nothing is left to
    // release here.
    stack->imp.adopt(cry___X509StackImpCreate(options, optionalAnchor), cry___X509StackImpHalt);
    return stack;
}

void cryX509StackTraceCompleteAnchor(cryX509Stack *stack, trAnchor *anchor)
{
    cry___X509StackImpTraceCompleteAnchor(stackImp(stack), anchor);
}

void cryX509StackUpdateAddSignalable(cryX509Stack *stack, pbSignalable *signalable)
{
    cry___X509StackImpUpdateAddSignalable(stackImp(stack), signalable);
}

void cryX509StackUpdateDelSignalable(cryX509Stack *stack, pbSignalable *signalable)
{
    cry___X509StackImpUpdateDelSignalable(stackImp(stack), signalable);
}

struct cryX509StackOptions *cryX509StackOptions(cryX509Stack *stack)
{
    return cry___X509StackImpOptions(stackImp(stack));
}

void cryX509StackSetOptions(cryX509Stack *stack, struct cryX509StackOptions *options)
{
    PB_ASSERT(options);
    cry___X509StackImpSetOptions(stackImp(stack), options);
}

cry___X509SessionImp *cry___X509StackCreateSessionImp(cryX509Stack *stack, trAnchor *optionalAnchor)
{
    return cry___X509StackImpCreateSessionImp(stackImp(stack), optionalAnchor);
}

}  // extern "C"
