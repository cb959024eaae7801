/* The map stack handle: forwards to its implementation; the last release halts it. */
#include "in/map/in_map_stack.h"

#include "in/in_private.h"
#include "pb/runtime/pb_closure.h"
#include "in/map/in_map_stack_private.h"

// Each call is passed on by turning the handle into its implementation and calling the matching
// function there, so the handle has no state of its own beyond that one reference. Creation ties
// the implementation to its halt function, and freeing the handle clears the closure that holds
// both. The peer, the options and the signals live in the implementation, which does its own
// locking; nothing is locked here.
struct inMapStack {
    pbObj obj;
    pb::Closure<in___MapStackImp> imp;
};

namespace {

in___MapStackImp *mapStackImp(inMapStack *mapStack)
{
    PB_ASSERT(mapStack);
    return mapStack->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(in, IN_MAP_STACK, inMapStack, inMapStack, pb::closureFree<&inMapStack::imp>, nullptr, nullptr);

extern "C" {

inMapStack *inMapStackCreate(inMapOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    inMapStack *mapStack = inMapStackCreateObj();
    // The closure takes over the reference that creation returns. The halt function asserts that
    // the process is not halted yet, so no other code may halt this implementation.
    mapStack->imp.adopt(in___MapStackImpCreate(options, optionalAnchor), in___MapStackImpHalt);
    return mapStack;
}

inMapStack *in___MapStackCreatePeerless(trAnchor *optionalAnchor)
{
    // These options are needed only during the call: the implementation retains them for itself,
    // and this reference is dropped on return.
    auto options = pb::adopt(inMapOptionsCreate());
    return inMapStackCreate(options.get(), optionalAnchor);
}

inMapOptions *inMapStackOptions(inMapStack *mapStack) { return in___MapStackImpOptions(mapStackImp(mapStack)); }

void inMapStackSetOptions(inMapStack *mapStack, inMapOptions *options)
{
    PB_ASSERT(options);
    in___MapStackImpSetOptions(mapStackImp(mapStack), options);
}

struct inMapStackPeer *inMapStackPeer(inMapStack *mapStack) { return in___MapStackImpPeer(mapStackImp(mapStack)); }

PB_BOOL inMapStackHasPeer(inMapStack *mapStack)
{
    // The getter returns a new reference, so it is adopted to be released on return. The answer is
    // a snapshot; the peer may change right afterwards.
    auto peer = pb::adopt(in___MapStackImpPeer(mapStackImp(mapStack)));
    return PB_BOOL_FROM(peer);
}

void inMapStackPeerAddSignalable(inMapStack *mapStack, pbSignalable *signalable)
{
    in___MapStackImpPeerAddSignalable(mapStackImp(mapStack), signalable);
}

void inMapStackPeerDelSignalable(inMapStack *mapStack, pbSignalable *signalable)
{
    in___MapStackImpPeerDelSignalable(mapStackImp(mapStack), signalable);
}

void inMapStackTraceCompleteAnchor(inMapStack *mapStack, trAnchor *anchor)
{
    in___MapStackImpTraceCompleteAnchor(mapStackImp(mapStack), anchor);
}

void in___MapStackConfiguration(inMapStack *mapStack, inMapOptions **optionalOptions,
                                struct inMapStackPeer **optionalPeer)
{
    in___MapStackImpConfiguration(mapStackImp(mapStack), optionalOptions, optionalPeer);
}

void in___MapStackConfigurationAddSignalable(inMapStack *mapStack, pbSignalable *signalable)
{
    in___MapStackImpConfigurationAddSignalable(mapStackImp(mapStack), signalable);
}

void in___MapStackConfigurationDelSignalable(inMapStack *mapStack, pbSignalable *signalable)
{
    in___MapStackImpConfigurationDelSignalable(mapStackImp(mapStack), signalable);
}

}  // extern "C"
