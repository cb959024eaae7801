/* Processes: a function and its argument, run on a thread of the process's domain whenever it
   has been scheduled. A process never runs on two threads at once; a schedule request that
   arrives during a run leads to exactly one further run. Halting makes one final run that
   asserts the end signal instead of calling the function. */
#pragma once

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_exec_list.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbProcess pbProcess;
typedef struct pbProcessDomain pbProcessDomain;
typedef struct pbProcessStatistics pbProcessStatistics;

typedef void (*pbProcessFunc)(pbObj *argument);

/* name: the process function's name by convention (pbNameOk, triple underscore allowed). */
pbProcess *pbProcessCreateWithDomain(pbProcessDomain *dom, pbProcessFunc pf, pbObj *argument, pbString *name);
/* In the system domain for PB_PROCESS_PRIORITY_LOW or PB_PROCESS_PRIORITY_HIGH. */
pbProcess *pbProcessCreate(PB_INT priority, pbProcessFunc pf, pbObj *argument, pbString *name);
pbProcess *pb___ProcessCreate(PB_INT priority, pbProcessFunc pf, pbObj *argument, const char *name);
pbProcess *pb___ProcessCreateWithDomain(pbProcessDomain *dom, pbProcessFunc pf, pbObj *argument, const char *name);
/* In beside's domain and on its thread: a process that beside schedules (or that schedules beside)
   then runs after it in the same thread, without waking another. */
pbProcess *pb___ProcessCreateBeside(pbProcess *beside, pbProcessFunc pf, pbObj *argument, const char *name);

/* Named apart from the type pbProcessDomain, which the plain field name would hide. */
pbProcessDomain *pbProcessGetDomain(pbProcess *prc);
pbString *pbProcessName(pbProcess *prc);
pbIdentifier *pbProcessIdentifier(pbProcess *prc);

void pbProcessSchedule(pbProcess *prc);
void pbProcessHalt(pbProcess *prc);
PB_BOOL pbProcessHalted(pbProcess *prc);

PB_BOOL pbProcessEnd(pbProcess *prc);
void pbProcessEndAddSignalable(pbProcess *prc, pbSignalable *sigb);
void pbProcessEndDelSignalable(pbProcess *prc, pbSignalable *sigb);

/* Blocks a plain thread until the final run is over; aborts on a process-domain thread. */
void pb___ProcessEndWait(pbProcess *prc);

/* A snapshot with the intervals the flags ask for (PROCESSES_INTERVAL_SINCE_CREATION, _SINCE_RESET,
   and _SINCE_RESET_RESET to restart the since-reset counters); null without statistics. */
pbProcessStatistics *pbProcessTryGatherStatistics(pbProcess *prc, PB_INT flags);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PROCESS, pbProcess, pbProcess);
