/* Time reporters: a configured object that publishes the status item "miscTimeReporter", true
   while one of its time conditions holds at the wall-clock time of its zone. It evaluates once
   a minute on a process of its own; releasing it halts that process. */
#pragma once

#include "cs/status/cs_status.h"
#include "misc/time/misc_time_reporter_options.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct miscTimeReporter miscTimeReporter;

miscTimeReporter *miscTimeReporterCreate(struct miscTimeReporterOptions *options, trAnchor *optionalAnchor);
struct miscTimeReporterOptions *miscTimeReporterOptions(miscTimeReporter *tr);
/* Evaluates at once unless the options compare equal to those in use. */
void miscTimeReporterSetOptions(miscTimeReporter *tr, struct miscTimeReporterOptions *opt);
csStatus *miscTimeReporterCsStatus(miscTimeReporter *tr);
void miscTimeReporterTraceCompleteAnchor(miscTimeReporter *tr, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_TIME_REPORTER, miscTimeReporter, miscTimeReporter);
