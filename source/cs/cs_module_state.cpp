/* The module-wide state of "cs" beside its trace stream: the module's status reporter, the region
   and update signal, the options, the start-up-complete signal with its timer, and the module
   backend that carries the options in the system configuration. */
#include "cs/cs_module.h"
#include "cs/cs_module_private.h"

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/base/cs_options.h"
#include "cs/cs_private.h"
#include "cs/module/cs_module_backend.h"
#include "cs/status/cs_status_reporter.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace {

// Holds the module's current options and tells the rest of the program when they change. Options
// arrive from start-up, from a direct call or from the configuration through the backend's
// callbacks, and all pass through csModuleSetOptions, which traces, publishes and signals them
// under moduleRegion. That needs the trace stream, the reporter and the region with its signal to
// be started before the options. The start-up-complete signal and timer stand apart and use no
// region.
csStatusReporter *moduleReporter = nullptr;
pbRegion *moduleRegion = nullptr;
pbSignal *updateSignal = nullptr;
csOptions *moduleOptions = nullptr;
pbSignal *startupCompleteSignal = nullptr;
pbTimer *startupCompleteTimer = nullptr;
csModuleBackend *moduleBackend = nullptr;

constexpr PB_INT kStartupCompleteMilliseconds = 10000;

// Returns the current options in store form; the retained reference keeps them valid while they
// are written, even if others are installed meanwhile.
pbStore *moduleConfigFunc(pbObj *, PB_BOOL, PB_BOOL)
{
    auto options = pb::adopt(csModuleOptions());
    return csOptionsStore(options.get());
}

void moduleSetConfigFunc(pbObj *, pbStore *config)
{
    PB_ASSERT(config);
    auto options = pb::adopt(csOptionsTryRestore(config));
    // A store that does not restore to options is ignored, and the current options stay in force.
    if (options) csModuleSetOptions(options.get());
}

csStatus *moduleStatusFunc(pbObj *) { return csModuleCsStatus(); }

}  // namespace

extern "C" {

void cs___ModuleStatusReporterStartup(void)
{
    // The stream must already be started, as cs___ModuleTrStream gives null before that.
    auto trs = pb::adopt(cs___ModuleTrStream());
    auto anchor = pb::adopt(trAnchorCreate(trs.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    moduleReporter = csStatusReporterCreate(anchor.get());
}

void cs___ModuleStatusReporterShutdown(void)
{
    csStatusReporterRelease(moduleReporter);
    moduleReporter = cs___Invalid<csStatusReporter>();
}

void cs___ModuleRegionStartup(void)
{
    moduleRegion = pbRegionCreate();
    updateSignal = pbSignalCreate();
}

void cs___ModuleRegionShutdown(void)
{
    pbRegionRelease(moduleRegion);
    moduleRegion = cs___Invalid<pbRegion>();
    pbSignalRelease(updateSignal);
    updateSignal = cs___Invalid<pbSignal>();
}

void cs___ModuleOptionsStartup(void)
{
    auto identifier = pb::adopt(pbIdentifierCreate());
    // The module starts with a newly created identifier and keeps it until other options are
    // installed, for instance by moduleSetConfigFunc.
    auto options = pb::adopt(csOptionsCreate(identifier.get()));
    csModuleSetOptions(options.get());
}

void cs___ModuleOptionsShutdown(void)
{
    // Released directly, since csModuleSetOptions aborts on null and so cannot clear the options.
    csOptionsRelease(moduleOptions);
    moduleOptions = cs___Invalid<csOptions>();
}

void cs___StartupCompleteStartup(void)
{
    startupCompleteSignal = pbSignalCreate();
    startupCompleteTimer = pbTimerCreateWithSignal(startupCompleteSignal);
    // The ten seconds count from this start-up step.
    pbTimerSchedule(startupCompleteTimer, kStartupCompleteMilliseconds);
}

void cs___StartupCompleteShutdown(void)
{
    // Unscheduled first, so that the timer is stopped before the signal it would assert is
    // released.
    pbTimerUnschedule(startupCompleteTimer);
    pbTimerRelease(startupCompleteTimer);
    startupCompleteTimer = cs___Invalid<pbTimer>();
    pbSignalRelease(startupCompleteSignal);
    startupCompleteSignal = cs___Invalid<pbSignal>();
}

void cs___ModuleCsStartup(void)
{
    // From here on the callbacks may be called, and they use the options, the region and the
    // reporter, which must therefore be started earlier and outlive the backend.
    moduleBackend = csModuleBackendCreate(csModule(), moduleConfigFunc, moduleSetConfigFunc, nullptr,
                                          moduleStatusFunc, nullptr);
}

void cs___ModuleCsShutdown(void)
{
    csModuleBackendRelease(moduleBackend);
    moduleBackend = cs___Invalid<csModuleBackend>();
}

csOptions *csModuleOptions(void)
{
    pb::RegionGuard guard(moduleRegion, false);
    // Retained inside the region, so a setter cannot release the object between the read and the
    // retain; the caller may then use it without the region.
    return csOptionsRetain(moduleOptions);
}

void csModuleSetOptions(csOptions *opt)
{
    PB_ASSERT(opt);
    // Held exclusively to the end, so with two setters the options, the trace and the status item
    // all finish on the same object.
    pb::RegionGuard guard(moduleRegion, true);
    // Compares pointers, not contents. On the first call moduleOptions is still null, so the
    // start-up options get through.
    if (opt == moduleOptions) return;
    pb::replace(&moduleOptions, csOptionsRetain(opt));
    auto trs = pb::adopt(cs___ModuleTrStream());
    auto identifier = pb::adopt(csOptionsSystemIdentifier(opt));
    auto text = pb::adopt(pbIdentifierString(identifier.get()));
    trStreamSetPropertyCstrString(trs.get(), "csSystemIdentifier", -1, text.get());
    // Without a comment the property keeps its last value.
    auto comment = pb::adopt(csOptionsComment(opt));
    if (comment) trStreamSetPropertyCstrString(trs.get(), "csComment", -1, comment.get());
    csStatusReporterSetItemCstrBool(moduleReporter, "csMaintenanceModeActive", -1, csOptionsMaintenanceMode(opt));
    // Comes after the new options are in place. A woken watcher that asks for them waits for the
    // region and then reads the new ones.
    pbSignalAssert(updateSignal);
    pb::replace(&updateSignal, pbSignalCreate());
}

PB_BOOL csModuleMaintenanceModeActive(void)
{
    pb::RegionGuard guard(moduleRegion, false);
    // Reads in place without a retain, as the shared region keeps the options from being replaced
    // meanwhile.
    return csOptionsMaintenanceMode(moduleOptions);
}

void csModuleUpdateAddSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::RegionGuard guard(moduleRegion, false);
    // Shared access is enough: the region protects the updateSignal pointer, which only
    // csModuleSetOptions replaces while the module runs.
    pbSignalAddSignalable(updateSignal, signalable);
}

void csModuleUpdateDelSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::RegionGuard guard(moduleRegion, false);
    pbSignalDelSignalable(updateSignal, signalable);
}

// Takes no region, because the reporter pointer changes only at start-up and shutdown.
csStatus *csModuleCsStatus(void) { return csStatusReporterStatus(moduleReporter); }

PB_BOOL csStartupComplete(void) { return pbSignalAsserted(startupCompleteSignal); }

void csStartupCompleteAddSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    // This signal is not replaced after firing, unlike updateSignal, so one registration is
    // enough.
    pbSignalAddSignalable(startupCompleteSignal, signalable);
}

void csStartupCompleteDelSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pbSignalDelSignalable(startupCompleteSignal, signalable);
}

}  // extern "C"
