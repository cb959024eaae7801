/* The module's globals: the trace stream "main", the domain "MAIN" on which every process of the
   module runs, the status reporter and the current options under the module monitor. The options
   are kept in their store form: a configuration task may read them after the shutdown hook, and
   the runtime waits for the module's own objects to go before shutdown-wait. */
#include "main/main_module.h"

#include "cs/status/cs_status.h"
#include "cs/status/cs_status_reporter.h"
#include "main/base/main_options.h"
#include "main/main_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_domain_options.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

namespace {

trStream *trs = nullptr;
pbProcessDomain *domain = nullptr;
csStatusReporter *reporter = nullptr;
pbMonitor *monitor = nullptr;
pbStore *optionsStore = nullptr;

/* Anchor flags of the status reporter's link below the module's stream. */
constexpr PB_INT kReporterAnchorFlags = 9;

/* The module's start-up, as far as it can fail. */
PB_BOOL main___ModuleStartup(void)
{
    auto domainOptions = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(domainOptions.ptr(), 1);
    pbProcessDomainOptionsSetThreadPriority(domainOptions.ptr(), PB_THREAD_PRIORITY_NORMAL);
    auto name = pb::adopt(pbStringCreateFromCstr("MAIN", -1));
    domain = pbProcessDomainTryCreate(domainOptions.get(), name.get());
    if (domain) return PB_TRUE;
    trStreamSetNotable(trs);
    trStreamTextCstr(trs, "[main___ModuleStartup()] pbProcessDomainTryCreate(): null", -1);
    return PB_FALSE;
}

}  // namespace

extern "C" {

void main___ModuleTraceStartup(void)
{
    trs = trStreamCreateCstr("main", -1);
    trStreamSetPropertyCstrString(trs, "pbRuntimeFlags", -1, pb::adopt(pbRuntimeFlagsToString(pbRuntimeFlags())).get());
    auto paths = pb::adopt(pbRuntimePaths());
    auto pathsStore = pb::adopt(pbRuntimePathsStore(paths.get()));
    trStreamSetPropertyCstrStore(trs, "pbRuntimePaths", -1, pathsStore.get());
}

void main___ModuleTraceShutdown(void) { pb::replace(&trs, nullptr); }

PB_BOOL main___ModuleDomainStartup(void) { return main___ModuleStartup(); }

void main___ModuleDomainShutdown(void) { pb::replace(&domain, nullptr); }

void main___ModuleStatusStartup(void)
{
    auto anchor = pb::adopt(trAnchorCreate(trs, kReporterAnchorFlags));
    reporter = csStatusReporterCreate(anchor.get());
}

void main___ModuleStatusShutdown(void) { pb::replace(&reporter, nullptr); }

void main___ModuleOptionsStartup(void)
{
    monitor = pbMonitorCreate();
    optionsStore = mainOptionsStore(pb::adopt(mainOptionsCreate()).get());
    trStreamSetConfiguration(trs, optionsStore);
}

void main___ModuleOptionsShutdown(void)
{
    pb::replace(&optionsStore, nullptr);
    pb::replace(&monitor, nullptr);
}

trStream *main___ModuleTrStream(void) { return trs ? trStreamRetain(trs) : nullptr; }

pbProcessDomain *main___ModulePbProcessDomain(void) { return domain ? pbProcessDomainRetain(domain) : nullptr; }

csStatusReporter *main___ModuleCsStatusReporter(void) { return reporter ? csStatusReporterRetain(reporter) : nullptr; }

mainOptions *mainModuleOptions(void)
{
    PB_ASSERT(monitor);
    pb::Ref<pbStore> store;
    {
        pb::MonitorGuard guard(monitor);
        store = pb::retain(optionsStore);
    }
    return mainOptionsRestore(store.get());
}

void mainModuleSetOptions(mainOptions *newOptions)
{
    PB_ASSERT(newOptions);
    PB_ASSERT(monitor);
    auto store = pb::adopt(mainOptionsStore(newOptions));
    pb::MonitorGuard guard(monitor);
    pb::replace(&optionsStore, pbStoreRetain(store.get()));
    trStreamSetConfiguration(trs, optionsStore);
}

csStatus *mainModuleCsStatus(void)
{
    PB_ASSERT(reporter);
    return csStatusReporterStatus(reporter);
}

}  // extern "C"
