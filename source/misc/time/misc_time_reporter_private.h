/* The time reporter's implementation, which the public object forwards to, and the reporter's
   internals its tests read. */
#pragma once

#include "misc/time/misc_time_reporter.h"
#include "pb/exec/pb_process.h"

PB_EXTERN_C_BEGIN

typedef struct misc___TimeReporterImp misc___TimeReporterImp;

misc___TimeReporterImp *misc___TimeReporterImpCreate(struct miscTimeReporterOptions *options, trAnchor *optionalAnchor);
/* Once: the next run halts the process, whose final run releases the implementation. */
void misc___TimeReporterImpHalt(misc___TimeReporterImp *imp);
struct miscTimeReporterOptions *misc___TimeReporterImpOptions(misc___TimeReporterImp *imp);
void misc___TimeReporterImpSetOptions(misc___TimeReporterImp *imp, struct miscTimeReporterOptions *opt);
csStatus *misc___TimeReporterImpCsStatus(misc___TimeReporterImp *imp);
void misc___TimeReporterImpTraceCompleteAnchor(misc___TimeReporterImp *imp, trAnchor *anchor);
PB_INT misc___TimeReporterImpDbgRuns(misc___TimeReporterImp *imp);
pbProcess *misc___TimeReporterImpDbgProcess(misc___TimeReporterImp *imp);

/* For tests: the runs the process finished, and its process. */
PB_INT misc___TimeReporterDbgRuns(miscTimeReporter *tr);
pbProcess *misc___TimeReporterDbgProcess(miscTimeReporter *tr);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC___TIME_REPORTER_IMP, misc___TimeReporterImp, misc___TimeReporterImp);
