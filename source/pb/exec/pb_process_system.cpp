/* The system process domains. */
#include "pb/exec/pb_process_system.h"
#include "pb/exec/pb_process_system_private.h"

#include "pb/base/pb_store_header.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process_thread_private.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file_store.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/sys/pb_abort.h"

namespace {

// Holds the system mode and the two domains that processes are given by priority. Start-up reads
// the options, fixes the mode and sets both pointers; before that, and again after shutdown, the
// mode is -1 and the pointers are null, so both getters abort. The variables are plain, without a
// lock, so start-up has to finish before other threads ask for a domain, and shutdown has to
// follow the last request.
PB_INT system___Mode = -1;
pbProcessDomain *system___DomainLow = nullptr;
pbProcessDomain *system___DomainHigh = nullptr;

pbProcessDomain *createDomain(pbProcessDomainOptions *opt, const char *name, PB_INT threads, PB_INT priority,
                              PB_BOOL trailOptimization)
{
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, -1));
    return pbProcessDomainTryCreateWithFallback(opt, nameString.get(), threads, priority, trailOptimization, PB_FALSE);
}

/* The options file "pb_process.qjstore" in the data directory. Without one, or when it does not
   decode or holds another type, the empty options apply; nothing is reported. */
pbProcessSystemOptions *readOptions()
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto path = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA));
    if (!path) return pbProcessSystemOptionsCreate();
    pbPathAppendComponentFilenameCstr(path.ptr(), "pb_process.qjstore", -1);
    pb::Ref<pbStoreHeader> header;
    auto store = pb::adopt(pbPathFileReadStore(path.get(), header.ptr()));
    // A file without a header is accepted as it is; only a header that names another type leads to
    // the empty options.
    if (!store || (header && !pbStoreHeaderIsTypeSort(header.get(), pbProcessSystemOptionsSort())))
        return pbProcessSystemOptionsCreate();
    return pbProcessSystemOptionsRestore(store.get());
}

}  // namespace

extern "C" {

PB_INT pb___ProcessSystemMode(void)
{
    PB_ASSERT(PB_PROCESS_SYSTEM_MODE_OK( system___Mode ));
    return system___Mode;
}

pbProcessDomain *pb___ProcessSystemDomainForPriority(PB_INT priority)
{
    PB_ASSERT(PB_PROCESS_PRIORITY_OK( priority ));
    // Every accepted priority other than HIGH gets the low domain.
    pbProcessDomain *dom = priority == PB_PROCESS_PRIORITY_HIGH ? system___DomainHigh : system___DomainLow;
    PB_ASSERT(dom);
    return pbProcessDomainRetain(dom);
}

void pb___ProcessSystemStartup(void)
{
    auto options = pb::adopt(readOptions());
    PB_INT processorCount = pb___ExecSystemProcessorCount();
    // The count is -1 when the affinity mask cannot be read; that ends start-up here in either
    // mode, though only server mode uses the number.
    PB_ASSERT(processorCount > 0);
    system___Mode = (pbRuntimeFlags() & PB_RUNTIME_FLAG_SERVER) ? PB_PROCESS_SYSTEM_MODE_SERVER
                                                                : PB_PROCESS_SYSTEM_MODE_TOOL;
    if (system___Mode == PB_PROCESS_SYSTEM_MODE_TOOL) {
        auto opt = pb::adopt(pbProcessSystemOptionsToolDomainOptions(options.get()));
        system___DomainLow = createDomain(opt.get(), "PB", 1, PB_THREAD_PRIORITY_NORMAL, PB_FALSE);
        PB_ASSERT(system___DomainLow);
        // A second reference to the same domain, so that shutdown can release both pointers
        // without looking at the mode.
        system___DomainHigh = pbProcessDomainRetain(system___DomainLow);
    } else {
        auto low = pb::adopt(pbProcessSystemOptionsServerLowPriorityDomainOptions(options.get()));
        // The count applies to each domain: with 4 usable processors, PB_LOW and PB_HIGH get 4
        // threads each, 8 together.
        system___DomainLow = createDomain(low.get(), "PB_LOW", processorCount, PB_THREAD_PRIORITY_NORMAL, PB_FALSE);
        PB_ASSERT(system___DomainLow);
        auto high = pb::adopt(pbProcessSystemOptionsServerHighPriorityDomainOptions(options.get()));
        system___DomainHigh = createDomain(high.get(), "PB_HIGH", processorCount, PB_THREAD_PRIORITY_HIGHEST, PB_TRUE);
        PB_ASSERT(system___DomainHigh);
    }
}

void pb___ProcessSystemShutdown(void)
{
    // The null checks let shutdown run without a completed start-up, and clearing the variables
    // below makes a repeated call do nothing.
    if (system___DomainHigh) pbProcessDomainRelease(system___DomainHigh);
    if (system___DomainLow) pbProcessDomainRelease(system___DomainLow);
    system___DomainHigh = nullptr;
    system___DomainLow = nullptr;
    system___Mode = -1;
}

}  // extern "C"
