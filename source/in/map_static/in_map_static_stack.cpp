/* The static map stack: its options under a monitor, mirrored into its stream's configuration. */
#include "in/map_static/in_map_static_stack.h"

#include <utility>

#include "in/in_private.h"
#include "pb/base/pb_monitor.h"
#include "tr/tr_stream.h"

// Keeps one options object that can be read and exchanged from several threads. Create fills in
// the stream, the monitor and the options before the stack is handed out; after that just the
// options pointer changes, and the getter and the setter both reach it under the monitor. The
// setter writes the stream's configuration in the same guarded stretch, so two concurrent sets
// can't leave the stream showing one options object while the stack holds the other.
struct inMapStaticStack {
    pbObj obj;
    trStream *traceStream;
    pbMonitor *monitor;
    inMapStaticOptions *options;
};

namespace {

void mapStaticStackFree(pbObj *obj)
{
    auto *stack = (inMapStaticStack *)obj;
    pb::replace(&stack->traceStream, nullptr);
    pb::replace(&stack->monitor, nullptr);
    pb::replace(&stack->options, nullptr);
}

inMapStaticStack *mapStaticStackChecked(inMapStaticStack *stack)
{
    PB_ASSERT(stack);
    return stack;
}

void configureStream(trStream *traceStream, inMapStaticOptions *options)
{
    trStreamSetConfiguration(traceStream, pb::adopt(inMapStaticOptionsStore(options)).get());
}

}  // namespace

PB_TYPE_DEFINE(in, IN_MAP_STATIC_STACK, inMapStaticStack, inMapStaticStack, mapStaticStackFree, nullptr, nullptr);

extern "C" {

inMapStaticStack *inMapStaticStackCreate(inMapStaticOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto stack = pb::adopt(inMapStaticStackCreateObj());
    stack->traceStream = trStreamCreateCstr("IN_MAP_STATIC_STACK", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, stack->traceStream);
    stack->monitor = pbMonitorCreate();
    stack->options = inMapStaticOptionsRetain(options);
    configureStream(stack->traceStream, options);
    return stack.release();
}

inMapStaticOptions *inMapStaticStackOptions(inMapStaticStack *stack)
{
    pb::MonitorGuard guard(mapStaticStackChecked(stack)->monitor);
    // The reference is taken while the monitor is held; otherwise a concurrent set could release
    // the options between the read of the pointer and the retain.
    return inMapStaticOptionsRetain(stack->options);
}

void inMapStaticStackSetOptions(inMapStaticStack *stack, inMapStaticOptions *options)
{
    PB_ASSERT(options);
    // Declared before the guard and so destroyed after it: the previous options are released once
    // the monitor has been left.
    pb::Ref<inMapStaticOptions> old;
    pb::MonitorGuard guard(mapStaticStackChecked(stack)->monitor);
    configureStream(stack->traceStream, options);
    old = pb::adopt(std::exchange(stack->options, inMapStaticOptionsRetain(options)));
}

void inMapStaticStackTraceCompleteAnchor(inMapStaticStack *stack, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, mapStaticStackChecked(stack)->traceStream);
}

}  // extern "C"
