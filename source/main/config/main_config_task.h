/* A configuration task: one asynchronous operation on the system configuration on behalf of a
   control. Every type but CONFIG first takes the control's write lock, waiting for it without
   limit while the control is writer or waiter, failing at once otherwise. Releasing the task does
   not stop it: it runs on to its end. */
#pragma once

#include "main/config/main_config_task_type.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct mainConfigTask mainConfigTask;
typedef struct mainControl mainControl;
typedef struct pbSignalable pbSignalable;
typedef struct pbStore pbStore;
typedef struct trAnchor trAnchor;

mainConfigTask *mainConfigTaskCreateConfig(mainControl *control, trAnchor *optionalAnchor);
mainConfigTask *mainConfigTaskCreateGatherConfig(mainControl *control, trAnchor *optionalAnchor);
mainConfigTask *mainConfigTaskCreateSetConfig(mainControl *control, pbStore *config, trAnchor *optionalAnchor);
mainConfigTask *mainConfigTaskCreateLoadConfig(mainControl *control, trAnchor *optionalAnchor);
mainConfigTask *mainConfigTaskCreateSaveConfig(mainControl *control, trAnchor *optionalAnchor);

PB_INT mainConfigTaskType(mainConfigTask *task);
mainControl *mainConfigTaskControl(mainConfigTask *task);
pbStore *mainConfigTaskArgumentConfig(mainConfigTask *task);
PB_BOOL mainConfigTaskArgumentHasConfig(mainConfigTask *task);

PB_BOOL mainConfigTaskEnd(mainConfigTask *task);
void mainConfigTaskEndAddSignalable(mainConfigTask *task, pbSignalable *signalable);
void mainConfigTaskEndDelSignalable(mainConfigTask *task, pbSignalable *signalable);
/* Error implies end. */
PB_BOOL mainConfigTaskError(mainConfigTask *task);
void mainConfigTaskErrorAddSignalable(mainConfigTask *task, pbSignalable *signalable);
void mainConfigTaskErrorDelSignalable(mainConfigTask *task, pbSignalable *signalable);

/* The store a CONFIG task read (null otherwise or before), and the version every successful task
   leaves (-1 before or after an error). */
pbStore *mainConfigTaskResultConfig(mainConfigTask *task);
PB_BOOL mainConfigTaskResultHasConfig(mainConfigTask *task);
PB_INT mainConfigTaskResultConfigVersion(mainConfigTask *task);
PB_BOOL mainConfigTaskResultHasConfigVersion(mainConfigTask *task);

void mainConfigTaskTraceCompleteAnchor(mainConfigTask *task, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(main, MAIN_CONFIG_TASK, mainConfigTask, mainConfigTask);
