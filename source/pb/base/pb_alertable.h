/* Alertables: the registration with alerts, bound at creation to one target like a signalable. */
#pragma once

#include "pb/base/pb_alert.h"
#include "pb/base/pb_signal.h"

/* A caller creates an alertable for one target and passes it to pbAlertAddAlertable. An alert
   already set fires it at once; an unset one keeps it until pbAlertSet, after which it must be
   added again. */
PB_EXTERN_C_BEGIN

typedef struct pbProcess pbProcess;
typedef struct pbEventQueue pbEventQueue;
typedef struct pb___AlertableImplementation pb___AlertableImplementation;

pbAlertable *pbAlertableCreateWithProcess(pbProcess *prc);
pbAlertable *pbAlertableCreateWithBarrier(pbBarrier *bar);
pbAlertable *pbAlertableCreateWithEventQueue(pbEventQueue *eq, pbObj *evt);
pbAlertable *pbAlertableCreateWithSignal(pbSignal *sig);
pbAlertable *pbAlertableCreateWithAlert(pbAlert *al);
pbAlertable *pbAlertableCreateWithSignalFunc(pbSignalFunc sigf, pbObj *argument);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_ALERTABLE, pbAlertable, pbAlertable);
