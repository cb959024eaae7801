/* The QoS stack and its sort backend IN_QOS_STACK. */
#include "in/qos/in_qos_stack.h"
#include "in/qos/in_qos_stack_private.h"

#include "cs/sort/cs_sort_backend_table.h"
#include "in/in_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

// Holds the current options behind a monitor and tells listeners when they change. A new set of
// options is swapped in under the monitor, published as the trace stream's configuration and
// announced by asserting the update signal, which is then replaced by a fresh one. Readers get
// their own reference and can keep using it after a later change. A listener therefore has to
// register again after each update, and should register before it reads the options, or a change
// in between goes unnoticed.
struct inQosStack {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;
    pbSignal *updateSignal;
    inQosOptions *options;
};

namespace {

void qosStackFree(pbObj *obj)
{
    inQosStack *stack = inQosStackFrom(obj);
    pb::replace(&stack->trs, nullptr);
    pb::replace(&stack->monitor, nullptr);
    pb::replace(&stack->updateSignal, nullptr);
    pb::replace(&stack->options, nullptr);
}

// Reads stack->options without locking, so the caller holds the monitor or, as in
// inQosStackCreate, has not yet handed out the stack. The short store form is used, which omits
// values that follow the preset.
void setTraceConfiguration(inQosStack *stack)
{
    auto store = pb::adopt(inQosOptionsStore(stack->options, PB_FALSE));
    trStreamSetConfiguration(stack->trs, store.get());
}

constexpr cs::SortBackendTable kQosStackSort(inQosStackSort, inQosStackCreate, inQosStackOptions, inQosStackSetOptions,
                                             inQosOptionsCreate, inQosOptionsRestore, inQosOptionsStore,
                                             inQosStackTraceCompleteAnchor);

}  // namespace

PB_TYPE_DEFINE(in, IN_QOS_STACK, inQosStack, inQosStack, qosStackFree, nullptr, nullptr);

extern "C" {

inQosStack *inQosStackCreate(inQosOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    inQosStack *stack = inQosStackCreateObj();
    stack->trs = trStreamCreateCstr("IN_QOS_STACK", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, stack->trs);
    stack->monitor = pbMonitorCreate();
    stack->updateSignal = pbSignalCreate();
    // Must come before setTraceConfiguration, which stores these options.
    stack->options = inQosOptionsRetain(options);
    setTraceConfiguration(stack);
    return stack;
}

inQosOptions *inQosStackOptions(inQosStack *stack)
{
    PB_ASSERT(stack);
    // The reference is taken under the monitor; otherwise a concurrent setter could release the
    // object between the read and the retain.
    pb::MonitorGuard guard(stack->monitor);
    return inQosOptionsRetain(stack->options);
}

void inQosStackSetOptions(inQosStack *stack, inQosOptions *options)
{
    PB_ASSERT(stack);
    PB_ASSERT(options);
    // Declared before the guard and so destroyed after it: the old options are released once the
    // monitor is free again.
    pb::Ref<inQosOptions> old;
    pb::MonitorGuard guard(stack->monitor);
    // Has to be evaluated before the exchange, while stack->options is still the old object.
    bool same = inQosOptionsEquals(stack->options, options);
    old = pb::adopt(std::exchange(stack->options, inQosOptionsRetain(options)));
    if (same) return;
    setTraceConfiguration(stack);
    // Wakes those registered so far; the fresh signal then collects registrations for the next
    // change.
    pbSignalAssert(stack->updateSignal);
    pb::replace(&stack->updateSignal, pbSignalCreate());
}

void inQosStackTraceCompleteAnchor(inQosStack *stack, trAnchor *anchor)
{
    PB_ASSERT(stack);
    trAnchorComplete(anchor, stack->trs);
}

void in___QosStackConfiguration(inQosStack *stack, inQosOptions **options)
{
    PB_ASSERT(stack);
    PB_ASSERT(options);
    pb::MonitorGuard guard(stack->monitor);
    // The new reference is taken before the old content is released, so *options may already hold
    // the same object. It must be null or a reference the caller owns.
    pb::replace(options, inQosOptionsRetain(stack->options));
}

void in___QosStackConfigurationAddSignalable(inQosStack *stack, pbSignalable *signalable)
{
    PB_ASSERT(stack);
    pb::MonitorGuard guard(stack->monitor);
    pbSignalAddSignalable(stack->updateSignal, signalable);
}

void in___QosStackConfigurationDelSignalable(inQosStack *stack, pbSignalable *signalable)
{
    PB_ASSERT(stack);
    pb::MonitorGuard guard(stack->monitor);
    pbSignalDelSignalable(stack->updateSignal, signalable);
}

void in___QosStackCsStartup(void) { cs::sortBackendStartup<kQosStackSort>(); }

void in___QosStackCsShutdown(void) { cs::sortBackendShutdown<kQosStackSort>(); }

}  // extern "C"
