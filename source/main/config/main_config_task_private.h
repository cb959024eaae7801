/* What the main program reads of a configuration task beyond its public functions. */
#pragma once

#include "main/config/main_config_task.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignal pbSignal;
typedef struct pbString pbString;

/* Blocks until the task has ended or the abort signal (null allowed) is asserted. Not on a
   thread of a process domain. */
void main___ConfigTaskEndWait(mainConfigTask *task, pbSignal *optionalAbortSignal);
/* Why a task failed. */
#define MAIN___CONFIG_TASK_END_REASON_NONE ((PB_INT)0)       /* it did not (yet) */
#define MAIN___CONFIG_TASK_END_REASON_WRITE_LOCK ((PB_INT)1) /* its control is neither writer nor waiter */
#define MAIN___CONFIG_TASK_END_REASON_LOAD ((PB_INT)2)       /* no configuration file loaded */
#define MAIN___CONFIG_TASK_END_REASON_SAVE ((PB_INT)3)       /* the configuration file was not written */

PB_INT main___ConfigTaskEndReason(mainConfigTask *task);
/* Of a failed load: the file that exists but was refused, and why ("<file>: <reason>"); null when
   the load did not fail for such a file (no file at all, or not a load). */
pbString *main___ConfigTaskLoadRefusal(mainConfigTask *task);

PB_EXTERN_C_END
