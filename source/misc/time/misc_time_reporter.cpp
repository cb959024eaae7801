/* The public time reporter, which forwards to its implementation, and its sort backend
   MISC_TIME_REPORTER. */
#include "misc/time/misc_time_reporter.h"

#include "cs/sort/cs_sort_backend_table.h"
#include "misc/misc_private.h"
#include "misc/time/misc_time_reporter_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Wraps the implementation object in a public handle, so that releasing the handle can stop the
// work behind it. The public calls check the handle in reporterImp and pass on to the
// implementation, which does its own locking. The same functions fill a table through which the
// sort is offered as a status backend between the startup and shutdown calls.
struct miscTimeReporter {
    pbObj obj;
    misc___TimeReporterImp *imp;
};

namespace {

void timeReporterFree(pbObj *obj)
{
    miscTimeReporter *tr = miscTimeReporterFrom(obj);
    if (!tr->imp) return;
    // The halt has to come before the reference is dropped, since it goes through imp. It may be
    // requested only once per implementation, which holds because a handle is freed once.
    misc___TimeReporterImpHalt(tr->imp);
    pb::replace(&tr->imp, nullptr);
}

misc___TimeReporterImp *reporterImp(miscTimeReporter *tr)
{
    PB_ASSERT(tr);
    // A borrowed pointer, valid as long as the handle is; callers here do not release it.
    return tr->imp;
}

constexpr cs::SortBackendTable kTimeReporterSort(miscTimeReporterSort, miscTimeReporterCreate,
                                                 miscTimeReporterOptions, miscTimeReporterSetOptions,
                                                 miscTimeReporterOptionsCreate, miscTimeReporterOptionsRestore,
                                                 miscTimeReporterOptionsStore, miscTimeReporterTraceCompleteAnchor,
                                                 miscTimeReporterCsStatus);

}  // namespace

PB_TYPE_DEFINE(misc, MISC_TIME_REPORTER, miscTimeReporter, miscTimeReporter, timeReporterFree, nullptr, nullptr);

extern "C" {

miscTimeReporter *miscTimeReporterCreate(struct miscTimeReporterOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    miscTimeReporter *tr = miscTimeReporterCreateObj();
    tr->imp = misc___TimeReporterImpCreate(options, optionalAnchor);
    return tr;
}

// The function has the same name as the options type, so the type needs the struct keyword here.
struct miscTimeReporterOptions *miscTimeReporterOptions(miscTimeReporter *tr)
{
    return misc___TimeReporterImpOptions(reporterImp(tr));
}

void miscTimeReporterSetOptions(miscTimeReporter *tr, struct miscTimeReporterOptions *opt)
{
    misc___TimeReporterImpSetOptions(reporterImp(tr), opt);
}

csStatus *miscTimeReporterCsStatus(miscTimeReporter *tr) { return misc___TimeReporterImpCsStatus(reporterImp(tr)); }

void miscTimeReporterTraceCompleteAnchor(miscTimeReporter *tr, trAnchor *anchor)
{
    misc___TimeReporterImpTraceCompleteAnchor(reporterImp(tr), anchor);
}

PB_INT misc___TimeReporterDbgRuns(miscTimeReporter *tr) { return misc___TimeReporterImpDbgRuns(reporterImp(tr)); }

pbProcess *misc___TimeReporterDbgProcess(miscTimeReporter *tr)
{
    return misc___TimeReporterImpDbgProcess(reporterImp(tr));
}

// Pairs with misc___TimeReporterCsShutdown, which has to name the same table.
void misc___TimeReporterCsStartup(void) { cs::sortBackendStartup<kTimeReporterSort>(); }

void misc___TimeReporterCsShutdown(void) { cs::sortBackendShutdown<kTimeReporterSort>(); }

}  // extern "C"
