/* The terminate signal and the signalable that requests termination when it fires. Both live until
   shutdown-wait: a configuration task may still run after the personality returned. */
#include "main/base/main_terminate.h"
#include "main/base/main_terminate_private.h"

#include "cs/status/cs_status_reporter.h"
#include "main/main_private.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Keeps one signal for the termination request and a signalable whose callback makes that request.
// Whether it comes as a direct call or through the signalable, the request ends in the same
// function, which sets the status item and asserts the signal. Startup has to run before the other
// functions, since they use the two globals it creates.
pbSignal *terminateSignal = nullptr;
pbSignalable *terminateSignalable = nullptr;

constexpr char kItem[] = "mainTerminating";

void terminateFunc(pbObj *) { mainTerminate(); }

}  // namespace

extern "C" {

void main___TerminateStartup(void)
{
    terminateSignal = pbSignalCreate();
    terminateSignalable = pbSignalableCreateWithSignalFunc(terminateFunc, nullptr);
    auto reporter = pb::adopt(main___ModuleCsStatusReporter());
    csStatusReporterSetItemCstrBool(reporter.get(), kItem, -1, PB_FALSE);
}

void main___TerminateShutdown(void)
{
    // The signalable goes first: its callback asserts the signal that is released next.
    pb::replace(&terminateSignalable, nullptr);
    pb::replace(&terminateSignal, nullptr);
}

void mainTerminate(void)
{
    PB_ASSERT(terminateSignal);
    auto reporter = pb::adopt(main___ModuleCsStatusReporter());
    // Written before the assertion, so whoever the signal wakes already finds the item true.
    csStatusReporterSetItemCstrBool(reporter.get(), kItem, -1, PB_TRUE);
    pbSignalAssert(terminateSignal);
}

PB_BOOL mainTerminating(void)
{
    PB_ASSERT(terminateSignal);
    return pbSignalAsserted(terminateSignal);
}

void mainTerminatingAddSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pbSignalAddSignalable(terminateSignal, signalable);
}

void mainTerminatingDelSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pbSignalDelSignalable(terminateSignal, signalable);
}

pbSignalable *main___TerminateSignalable(void) { return pbSignalableRetain(terminateSignalable); }

}  // extern "C"
